/*
 * Reads a linear program from matrices that the user names, solves it, prints the solution and
 * stores it in the engine. Reading checks the shapes, the counts and the activity limits before
 * the solver is called. The solver only minimizes, so a maximization goes in with its costs
 * negated, and the value and duals are negated on the way out. Every status but the optimal one
 * ends in a message before anything is printed or stored.
 */
#include "linear/linear_program.h"

#include <cmath>
#include <limits>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/user_model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/text.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "format/fitted_numbers.h"
#include "numerics/linear_algebra.h"
#include "numlib/linear_program.h"

namespace rorode {
namespace {

constexpr size_t kMostActivities = 300;
constexpr size_t kMostConstraints = 300;
// Compared strictly, so a limit of exactly 1e10 still counts as a limit.
constexpr double kLargestLimit = 1e10;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The numbers of the messages on a program that cannot be solved.

// Of the activities or of the constraints. A limit beyond 1e10 is none.
struct Limits {
  Limits(VectorView lowest, VectorView highest)
      : lower(ToVector(lowest)), upper(ToVector(highest)) {
    // Only the outward side is opened: a lower limit of -1e20 becomes minus infinity, but a lower
    // limit of 1e20 stays as it is.
    for (double& limit : lower) limit = limit < -kLargestLimit ? -kInfinity : limit;
    for (double& limit : upper) limit = limit > kLargestLimit ? kInfinity : limit;
  }

  Vector lower;
  Vector upper;
};

// The limits of the constraints are held apart from their coefficients, although the user gives
// both in one matrix.
struct Program {
  Vector objective;
  Limits activities;
  Matrix constraints;
  Limits rows;
};

// Exactly `count` matrices, or the message.
std::vector<const Matrix*> NamedMatrices(Engine& engine, const OptionText& list, size_t count,
                                         Message otherwise) {
  // A missing option, an unknown name and a wrong count all give the caller's message. The
  // matrices come back in the order named, which is how the lower limits are told from the upper.
  if (!list) Fail(engine, otherwise);
  std::vector<const Matrix*> matrices;
  for (const std::string_view name : Split(*list, ',')) {
    const std::optional<MatrixId> id = LookupName(engine, engine.matrices(), name);
    if (!id) Fail(engine, otherwise);
    // These pointers lead into the engine's own table, so they are for reading at once, before
    // results are stored there.
    matrices.push_back(&engine.matrices()[*id]);
  }
  if (matrices.size() != count) Fail(engine, otherwise);
  return matrices;
}

// Checks in the order objective, limits, constraints, because the number of activities found in
// the first fixes the sizes required of the others.
Program ReadProgram(Engine& engine, const ModelOptions& options) {
  using enum Message;
  const Matrix& c = *NamedMatrices(engine, options.Find("LHS"), 1, LinearProgramNeedsObjective)[0];
  const size_t n = c.size();
  if (n > kMostActivities) Fail(engine, LinearProgramTooManyActivities);
  const auto limits = NamedMatrices(engine, options.Find("LIM"), 2, LinearProgramNeedsLimits);
  if (limits[0]->size() != n || limits[1]->size() != n) Fail(engine, LinearProgramLimitCount);
  const Matrix& a =
      *NamedMatrices(engine, options.Find("RHS"), 1, LinearProgramConstraintColumns)[0];
  // With 3 activities the matrix needs 5 columns: 0 to 2 hold the coefficients, 3 the lower limits
  // and 4 the upper.
  if (a.columns() != n + 2) Fail(engine, LinearProgramConstraintColumns);
  if (a.rows() > kMostConstraints) Fail(engine, LinearProgramTooManyConstraints);
  for (size_t j = 0; j < n; ++j) {
    // Equal limits pass and hold the activity at one value. A NaN on either side fails the
    // comparison and is refused with the crossed limits. The message counts activities from 1.
    if (limits[0]->elements()[j] <= limits[1]->elements()[j]) continue;
    Fail(engine, Message::LinearProgramCrossedLimits,
         "Lower bound for X(" + format::FormatCount(j + 1, 2) + ") is greater than upper.");
  }
  return {ToVector(c.elements()),
          {limits[0]->elements(), limits[1]->elements()},
          SubMatrix(a, 0, 0, a.rows(), n),
          {a.column(n), a.column(n + 1)}};
}

// Returns only for an optimal solution, so the caller may read the solution after it.
void RequireOptimal(Engine& engine, numlib::LinearProgramStatus status) {
  const auto fail = [&](ExitStatus exit, Message message, std::string_view text) {
    Fail(engine, message, text, exit);
  };
  using enum numlib::LinearProgramStatus;
  switch (status) {
    case Optimal:
      return;
    case Unbounded:
      return fail(ExitStatus::NoImprovement, Message::LinearProgramUnbounded,
                  "Solution vector has infinite components. No soln.");
    case Infeasible:
      return fail(ExitStatus::NoImprovement, Message::LinearProgramInfeasible,
                  "No feasible solution exists");
    case TooManyIterations:
      return fail(ExitStatus::IterationLimit, Message::LinearProgramIterationLimit,
                  "Maximum iterations exceeded");
    case Unstable:
      return fail(ExitStatus::NoImprovement, Message::LinearProgramUnstable,
                  "Numerical instability.  Cannot solve problem");
    case InconsistentLimits:
      return fail(ExitStatus::BadStartValues, Message::LinearProgramInconsistentLimits,
                  "Inconsistency found in constraints.");
  }
}

// The two limits of item i, each starred if the value has reached it.
std::string LimitsText(const Limits& limits, size_t i, double value) {
  const auto text = [&](double limit) {
    // Has to come before the test below, where an infinite limit would have an infinite tolerance
    // and be starred. The two blanks keep the width equal to that of a starred limit.
    if (std::isinf(limit)) return RightJustifyText("none", 13) + "  ";
    // The tolerance grows with the limit: 1e-9 for a limit of 0 and about 1e-7 for one of 100.
    const bool binds = std::abs(value - limit) <= 1e-9 * (1 + std::abs(limit));
    return format::FormatToFit(limit, 13, 5) + (binds ? " *" : "  ");
  };
  return text(limits.lower[i]) + "  " + text(limits.upper[i]);
}

std::string Numbered(std::string_view word, size_t i) {
  // The index counts from 0 and the label from 1, so 8 gives 09 and 9 gives 10.
  return std::string(word) + (i < 9 ? "0" : "") + std::to_string(i + 1);
}

void PrintSolution(Output& out, const Program& program, VectorView x, double value,
                   bool maximized) {
  constexpr size_t kWidth = 53;
  out.Rule(kWidth, '=');
  out.WriteOutputLine("Linear Programming Solution by Simplex Method =======");
  out.Line("(A9,' function value =',A14,'      =======')", maximized ? "Maximized" : "Minimized",
           format::FormatToFit(value, 14, 5));
  out.WriteOutputLine("(* indicates the constraint is binding)       =======");
  out.WriteOutputLine("Activity               Lower Limit      Uppper Limit");
  out.Rule(kWidth);
  for (size_t j = 0; j < x.size(); ++j) {
    out.Line("(A4,A13,4X,A)", Numbered("X", j), format::FormatToFit(x[j], 13, 5),
             LimitsText(program.activities, j, x[j]));
  }
  out.Rule(kWidth);
  out.WriteOutputLine("Constraint             Lower Limit      Uppper Limit");
  // A constraint is shown by its limits alone. Its value, the product of the row with x, serves
  // only to decide which of them is starred.
  for (size_t i = 0; i < program.constraints.rows(); ++i) {
    out.Line("(A21,A)", Numbered("Row ", i),
             LimitsText(program.rows, i, Dot(program.constraints.row(i), x)));
  }
}

}  // namespace

void SolveLinearProgram(Engine& engine, const ModelOptions& options) {
  // A replicate pass neither solves nor prints, and leaves the stored results alone.
  if (engine.run().IsReplicatePass()) return;
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    const Program program = ReadProgram(engine, options);
    const bool maximize = options.user_model->maximize;
    // To maximize 3x with x at most 2, the solver minimizes -3x and finds -6, which the sign turns
    // back into 6.
    const double sign = maximize ? -1 : 1;
    const Matrix& a = program.constraints;
    const numlib::LinearProgramSolution solution =
        numlib::MinimizeLinearProgram({.cost = sign * program.objective,
                                       .lower = program.activities.lower,
                                       .upper = program.activities.upper,
                                       .constraints = {a.rows(), a.columns(), a.elements()},
                                       .row_lower = program.rows.lower,
                                       .row_upper = program.rows.upper});
    // Must stay ahead of every use of the solution.
    RequireOptimal(engine, solution.status);

    const double value = sign * solution.value;
    const size_t count = solution.x.size();
    PrintSolution(engine.out(), program, solution.x, value, maximize);
    // The solution is no estimate with sampling error, so an empty covariance matrix of matching
    // order goes with it.
    SaveEstimationResults(engine, solution.x, SymmetricMatrix(count));
    // The duals are those of the negated costs when maximizing and need the same change of sign as
    // the value.
    StoreThirdMatrix(engine, {"LPWEIGHT", Matrix::Column(sign * solution.duals)});
    StoreResultScalars(
        engine, {.lmda = {{"KLP", static_cast<double>(count)}}, .theta = {{"LPFUNCTN", value}}});
  });
}

}  // namespace rorode
