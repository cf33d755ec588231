/*
 * Fits a linear regression by least absolute deviations, or by least squares under equality and
 * inequality restrictions, and reports it. Either criterion is solved as a function of the
 * observation weights: the sample's own weights give the estimates, and resampled weights give the
 * bootstrap replicates. Sizes are checked first, then plain least squares is run, then the chosen
 * estimator, whose covariance comes from the replicates alone. The draws come from the random
 * generator held by the engine.
 */
#include "linear/regression/lad_icls.h"

#include <algorithm>
#include <functional>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/run_control.h"
#include "estimation/least_squares_fit.h"
#include "format/fitted_numbers.h"
#include "numerics/linear_algebra.h"
#include "numerics/optimization/quadratic_program.h"
#include "numerics/random/generator.h"
#include "numerics/regression/least_absolute_deviations.h"

namespace rorode {
namespace {

// The messages in CheckSizes spell these limits out as text, so a changed limit needs a changed
// message.
constexpr size_t kMostLadObservations = 5000;
constexpr size_t kMostLadRegressors = 15;
constexpr size_t kMostIclsObservations = 100'000;
constexpr size_t kMostIclsRegressors = 100;

// The numbers of this estimator's messages.

// The coefficients for given weights of the observations.
using Solver = std::function<Vector(VectorView weights)>;

size_t Replications(const ModelOptions& options) {
  // A missing or negative count is read as no replications.
  return std::max(options.simulation.bootstrap_replications.value_or(0), 0);
}

void CheckSizes(const RegressionTask& task, bool restricted) {
  Engine& engine = task.engine;
  const size_t n = task.sample.size();
  const size_t k = task.sample.x.size();
  // The covariance is a sum of one outer product per replication, so its rank cannot exceed their
  // number: 5 replications for 8 coefficients would leave it singular. Zero passes, since then no
  // covariance is computed.
  if (const size_t count = Replications(task.options); count > 0 && count <= k) {
    Fail(engine, Message::LadTooFewReplications,
         "Number of bootstraps must exceed K for VC matrix.");
  }
  // The two limits after this one apply to both estimators, but least absolute deviations has
  // already met tighter ones here.
  if (!restricted && (n > kMostLadObservations || k > kMostLadRegressors)) {
    Fail(engine, Message::LadTooLarge, "(N,K) must not exceed (5000,15) for LAD estimator.");
  }
  if (k > kMostIclsRegressors)
    Fail(engine, Message::IclsTooManyRegressors, "# RHS variables may not exceed 100 for ICLS");
  if (n > kMostIclsObservations)
    Fail(engine, Message::IclsTooManyObservations, "NOBS may not exceed 100,000 for ICLS");
  // At least k + 2 observations are needed: with 3 regressors, 4 observations fail and 5 pass.
  if (n <= k + 1) Fail(engine, Message::InsufficientDegreesOfFreedom);
}

[[noreturn]] void FailToOptimize(Engine& engine) {
  Fail(engine, Message::LadNotOptimized, "Unable to optimize function. Collinearity?");
}

// The mean square of the replicates about the estimates. Zero without replications.
SymmetricMatrix BootstrapCovariance(const RegressionTask& task, VectorView estimates,
                                    const Solver& solve) {
  const size_t n = task.sample.size();
  const size_t replications = Replications(task.options);
  RandomGenerator& generator = task.engine.table<RandomGenerator>();
  SymmetricMatrix covariance(estimates.size());
  for (size_t r = 0; r < replications; ++r) {
    task.engine.run().ThrowIfStopped();
    Vector weights(n);
    // Draws n observations with replacement. With n = 10, a draw of 0.26 rounds to 3 and gives
    // index 2, while 0.03 and 0.97 round to 0 and 10 and both give index 9. Adding n before
    // subtracting 1 keeps the unsigned index from wrapping below zero.
    for (size_t draw = 0; draw < n; ++draw) {
      // The nearest of 0 to n, where 0 and n share the last observation.
      const size_t i = (static_cast<size_t>(generator.DrawUniform() * n + 0.5) + n - 1) % n;
      // An observation drawn twice carries twice its weight and one not drawn carries none, so the
      // solver can work on the original rows without copying them.
      weights[i] += task.sample.weight(i);
    }
    AddOuterProduct(covariance, 1.0 / replications, solve(weights) - estimates);
  }
  return covariance;
}

Regression FitWithBootstrap(const RegressionTask& task, Vector estimates, const Solver& solve) {
  // Read before the estimates are moved into the fit.
  const size_t k = estimates.size();
  LinearFit fit{std::move(estimates), task.sample.x, SymmetricMatrix(k)};
  ComputeResiduals(fit, task.y(), task.sample.x, task.weights());
  Regression regression = Summarize(task, std::move(fit), LeastSquaresKind::Ordinary, k);
  // Replaces the covariance that Summarize derives from the placeholder matrix given to the fit
  // above. The coefficients are read from the regression because the argument has been moved from.
  regression.covariance = BootstrapCovariance(task, regression.fit.coefficients, solve);
  return regression;
}

Regression FitLad(const RegressionTask& task) {
  // Serves both the estimates and the replicates, so a single resample without a solution ends the
  // whole command.
  const Solver solve = [&](VectorView weights) {
    auto fit = FitLeastAbsoluteDeviations(ViewsOf(task.sample.x), task.y(), weights);
    if (!fit) FailToOptimize(task.engine);
    return std::move(fit->coefficients);
  };
  Regression regression = FitWithBootstrap(task, solve(task.weights()), solve);
  Vector deviations = ToVector(regression.fit.residuals);
  for (double& e : deviations) e = std::abs(e);
  regression.summary.title = "Least absolute deviations estimator";
  regression.summary.notes = {"Sum of absolute deviations        =" +
                              format::FormatToFit(task.sample.Sum(deviations), 15, 7)};
  return regression;
}

// The equalities first, and then the inequalities, all as "at least".
QuadraticProgram ConstraintsOf(const LinearRestrictions& restrictions) {
  QuadraticProgram program{.constraints = Matrix(restrictions.size(), restrictions.r.columns())};
  program.equalities = std::ranges::count(restrictions.relations, Relation::Equal);
  program.limits.resize(restrictions.size());
  size_t next_equality = 0;
  // Inequality rows start after the equalities. For b1 <= 2, b2 = 1, b3 >= 0 there is one
  // equality: b2 = 1 takes row 0, -b1 >= -2 takes row 1 and b3 >= 0 takes row 2.
  size_t next_inequality = program.equalities;
  for (size_t i = 0; i < restrictions.size(); ++i) {
    const Relation relation = restrictions.relations[i];
    const size_t row = relation == Relation::Equal ? next_equality++ : next_inequality++;
    // An "at most" turns into an "at least" when both its row and its limit change sign.
    const double sign = relation == Relation::AtMost ? -1 : 1;
    AddScaled(program.constraints.row(row), sign, restrictions.r.row(i));
    program.limits[row] = sign * restrictions.q[i];
  }
  return program;
}

// The program is taken by value, so each call fills in its own objective and the caller's
// constraints can be used again for the next set of weights.
QuadraticProgramSolution SolveIcls(const RegressionTask& task, QuadraticProgram program,
                                   VectorView weights) {
  const std::vector<VectorView> x = ViewsOf(task.sample.x);
  // Half the weighted sum of squares is b'X'WXb/2 - (X'Wy)'b plus a term without b, which gives
  // the two parts set here.
  program.hessian = CrossProducts(x, weights);
  program.gradient = -ColumnProducts(x, task.y(), weights);
  QuadraticProgramSolution solution = MinimizeQuadraticProgram(program);
  if (solution.status == QuadraticProgramStatus::Inconsistent) {
    Fail(task.engine, Message::LadConstraintsInconsistent,
         "Cannot optimize. Constraints are inconsistent");
  }
  if (solution.status != QuadraticProgramStatus::Optimal) FailToOptimize(task.engine);
  return solution;
}

Regression FitIcls(const RegressionTask& task, const LinearRestrictions& restrictions,
                   double unrestricted_squares) {
  const QuadraticProgram constraints = ConstraintsOf(restrictions);
  const QuadraticProgramSolution solution = SolveIcls(task, constraints, task.weights());
  Regression regression = FitWithBootstrap(task, solution.x, [&](VectorView weights) {
    return SolveIcls(task, constraints, weights).x;
  });
  RegressionSummary& summary = regression.summary;
  summary.title = "Inequality restricted least squares";
  // With no active restriction there is nothing to test, and the notes stay as Summarize left
  // them.
  if (solution.active.empty()) return regression;
  const FTest test = FTest::OfSumsOfSquares(summary.sum_of_squares, unrestricted_squares,
                                            solution.active.size(), summary.residual_degrees());
  // The probability is capped because F5.4 has five places and 1.0000 would need six.
  summary.notes = {
      "Note, with restrictions imposed,  Rsqd may be < 0.",
      format::Text("('Model test   F[',I3,',',I6,'] (prob) =',A7,' (',F5.4,')')",
                   test.numerator_degrees, test.denominator_degrees,
                   format::FormatToFit(test.statistic, 7, 2), std::min(test.p_value(), 0.9999))};
  return regression;
}

// The mean is not subtracted. Residuals 2, 1, -1 give (1*2 + -1*1) / 6 = 0.167. The test for
// positive squares avoids a division by zero, and also keeps an empty series away from subspan(1).
double FirstAutocorrelation(VectorView e) {
  const double squares = SumOfSquares(e);
  return squares > 0 ? Dot(e.subspan(1), e.first(e.size() - 1)) / squares : 0;
}

}  // namespace

void EstimateLadOrIcls(const RegressionTask& task,
                       const std::optional<LinearRestrictions>& restrictions) {
  CheckSizes(task, restrictions.has_value());
  // The covariance is that of the bootstrap, or none.
  if (task.options.covariance.cluster.given()) WarnNotApplied(task.engine, ";Cluster");
  // Collinear regressors have no unique solution under either criterion.
  const LeastSquaresFit unrestricted =
      FitLeastSquares(task.engine, task.sample, OnPerfectFit::Accept);
  const Regression regression =
      restrictions ? FitIcls(task, *restrictions, unrestricted.sum_of_squares) : FitLad(task);

  ModelReport report = Describe(task, regression, restrictions ? "IneqCOLS" : "MnSum|e|");
  const size_t replications = Replications(task.options);
  report.table.footnotes = {replications == 0
                                ? "No bootstrap VC matrix was computed."
                                : "Covariance matrix based on " +
                                      format::FormatCount(replications, 4) + " replications."};
  // Overrides the value that Describe derived from the Durbin-Watson statistic.
  report.scalars.rho = FirstAutocorrelation(regression.fit.residuals);
  report.tests_restrictions = !restrictions;
  ReportAndStore(task.engine, task.options, report);
  ListPredictions(task, report);
}

}  // namespace rorode
