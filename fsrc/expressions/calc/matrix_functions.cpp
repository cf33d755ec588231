// Functions of CALC that make a number of a matrix.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/engine.h"
#include "common/output.h"
#include "expressions/calc/matrix_arguments.h"
#include "expressions/functions/registry.h"
#include "expressions/sample_summary.h"
#include "format/fitted_numbers.h"
#include "numerics/eigenvalues.h"
#include "numerics/linear_algebra.h"
#include "numerics/singularity.h"

namespace rorode {
namespace {

using Call = const CalcCall&;

[[noreturn]] void FailWrongKind(Call call) {
  call.Fail(Message::CalcMatrixFunctionBadParameter,
            "Cannot compute matrix function with this parameter");
}

// A matrix, or the data of a namelist or variable with a row for each observation.
Matrix MatrixOrData(Call call) {
  // A matrix with no elements is refused like a plain number, since neither has terms to gather.
  // The result is a copy, which ScaledCondition relies on when it rescales the columns.
  const CalcArgument& argument = call[0];
  if (argument.matrix != nullptr && !argument.matrix->empty()) return *argument.matrix;
  if (argument.terms.empty() || call.sample().empty()) FailWrongKind(call);
  Matrix data(call.sample().size(), argument.terms.size());
  for (size_t j = 0; j < data.columns(); ++j) SetColumn(data, j, call.Values(argument.terms[j]));
  // One missing value anywhere refuses the whole, instead of dropping its row.
  if (HasMissing(data.elements(), call.missing())) call.Fail(Message::MatrixMissingData);
  return data;
}

// Data are not accepted here, not even a namelist with as many observations as variables. The
// result refers to the matrix in place.
const Matrix& SquareMatrix(Call call) {
  if (call[0].matrix == nullptr || call[0].matrix->empty()) FailWrongKind(call);
  if (!call[0].matrix->is_square()) call.Fail(Message::MatrixNotSquare);
  return *call[0].matrix;
}

SingularValues Decompose(Call call, const Matrix& a) {
  std::optional<SingularValues> decomposition = DecomposeSingularValues(a, 0.0);
  if (!decomposition) call.Fail(Message::CalcNotComputable);
  return *std::move(decomposition);
}

double RowCount(Call call) {
  // Only the size of the current sample is read, so missing data do not matter. A lone variable is
  // no namelist and has no matrix, so it meets the refusal below.
  if (call[0].is_namelist()) return static_cast<double>(call.engine().sample().size());
  if (call[0].matrix == nullptr) call.Fail(Message::CalcUnknownMatrix);
  return static_cast<double>(call[0].matrix->rows());
}

double ColumnCount(Call call) {
  if (call[0].is_namelist()) return static_cast<double>(call[0].terms.size());
  if (call[0].matrix == nullptr) call.Fail(Message::CalcUnknownMatrix);
  return static_cast<double>(call[0].matrix->columns());
}

double Quadratic(Call call) {
  const VectorView b = VectorArgument(call, 0);
  // This is b'Ab, where b may be a row or a column. Its length fixes the order that A must have,
  // so b is read first.
  return AccurateDot(b, SquareArgument(call, 1, b.size()) * b);
}

double RankOf(Call call) {
  // MatrixOrData would take a single variable, but the rank is given only for matrices and
  // namelists.
  if (call[0].is_variable()) FailWrongKind(call);
  return static_cast<double>(Rank(MatrixOrData(call)));
}

double TraceOf(Call call) { return Trace(SquareMatrix(call)); }
double DeterminantOf(Call call) { return Determinant(SquareMatrix(call)); }
double LogDeterminantOf(Call call) { return LogDeterminant(SquareMatrix(call)); }
double FrobeniusNorm(Call call) { return Norm(MatrixOrData(call).elements()); }
// Relies on the singular values coming largest first, as RatioOfSingularValues does.
double SpectralNorm(Call call) { return Decompose(call, MatrixOrData(call)).values.front(); }

// The largest singular value over the smallest, or if_singular where the smallest is rounding error
// of the largest, as 2CNM of MATRIX has it.
double RatioOfSingularValues(Call call, const Matrix& a, double if_singular) {
  const Vector values = Decompose(call, a).values;
  // Three values led by 10 put the limit at 3 * 2.22e-16 * 10, about 6.7e-15. The strict
  // comparison below also sends an all-zero matrix to if_singular, where the quotient would be
  // 0/0.
  const double rounding =
      static_cast<double>(values.size()) * std::numeric_limits<double>::epsilon() * values.front();
  return values.back() > rounding ? values.front() / values.back() : if_singular;
}

double SpectralCondition(Call call) {
  return RatioOfSingularValues(call, MatrixOrData(call), 1e99);
}

// Belsley, Kuh and Welsch (1980): of the columns scaled to unit length.
double ScaledCondition(Call call) {
  constexpr double kSingular = 1e30;
  Matrix a = MatrixOrData(call);
  for (size_t j = 0; j < a.columns(); ++j) {
    const Vector column = a.column(j);
    // Leaves before the division for a column of practically no length, with the same answer as
    // for a singular matrix.
    if (Norm(column) <= 1e-10) return kSingular;
    SetColumn(a, j, column / Norm(column));
  }
  return RatioOfSingularValues(call, a, kSingular);
}

// ---- Poe, Giraud and Loomis (2005): the share of the differences x1 - x2 that are not positive.

double ShareOfAllPairs(VectorView first, VectorView second) {
  Vector sorted = ToVector(second);
  std::ranges::sort(sorted);
  double count = 0.0;
  for (const double value : first) {
    // The search finds the first element not below value, so ties count as not positive. For {1,
    // 3} against {3, 2} the sorted second is {2, 3}, the counts are 2 and 1, and the share is 3/4.
    count += static_cast<double>(sorted.end() - std::ranges::lower_bound(sorted, value));
  }
  return count / static_cast<double>(first.size() * second.size());
}

double ShareOfMatchedPairs(VectorView first, VectorView second) {
  double count = 0.0;
  // Compares elements at the same position only, and a true comparison adds 1: {1, 3} against {3,
  // 2} gives 1/2.
  for (size_t i = 0; i < first.size(); ++i) count += first[i] <= second[i];
  return count / static_cast<double>(first.size());
}

double TestDistributionDifference(Call call) {
  // The mere presence of a third argument chooses pairing; its value is not read. Pairing needs
  // equal lengths, which VectorArgument enforces, while comparing all pairs does not.
  const bool matched = call.size() > 2;
  const VectorView first = VectorArgument(call, 0);
  const double share = matched ? ShareOfMatchedPairs(first, VectorArgument(call, 1, first.size()))
                               : ShareOfAllPairs(first, VectorArgument(call, 1));
  // The report depends on the listing; the share is returned either way.
  if (call.listing()) {
    call.out().Line("('Alpha for Poe et al. test of difference f1(x1)-f2(x2)=',A8)",
                    format::FormatToFit(share, 8, 6));
    call.out().Line("('Test is based on ',A,' of x1 and x2.')",
                    matched ? "simple difference" : "full convolution");
  }
  return share;
}

constexpr Function kFunctions[] = {
    {"ROW", kInCalc, RowCount},
    {"COL", kInCalc, ColumnCount},
    {"QFR", kInCalc, Quadratic},
    {"RNK", kInCalc, RankOf},
    {"TRC", kInCalc, TraceOf},
    {"DTR", kInCalc, DeterminantOf},
    {"DET", kInCalc, DeterminantOf},
    {"LMD", kInCalc, LogDeterminantOf},
    {"NRM", kInCalc, FrobeniusNorm},
    {"2NR", kInCalc, SpectralNorm},
    {"CND", kInCalc, ScaledCondition},
    {"2CN", kInCalc, SpectralCondition},
    {"POE", kInCalc, TestDistributionDifference, 2},
};

}  // namespace

std::span<const Function> CalcMatrixFunctions() { return kFunctions; }

}  // namespace rorode
