#include "numerics/regression/least_absolute_deviations.h"

#include <cmath>

#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numlib/linear_program.h"

namespace rorode {
namespace {

// The solver's tolerances are absolute, so it is given numbers near 1. A power of 2 rounds nothing.
double UnitOf(VectorView column) {
  const double largest = LargestMagnitude(column);
  return largest > 0.0 ? std::ldexp(1.0, std::ilogb(largest)) : 1.0;
}

// Least squares where that is defined, and otherwise zeros.
Vector RoughCoefficients(Columns x, VectorView y, VectorView weights) {
  const std::optional<Cholesky> moments =
      Cholesky::Of(CrossProducts(x, weights), kSingularTolerance);
  return moments ? moments->Solve(ColumnProducts(x, y, weights)) : Vector(x.size());
}

}  // namespace

// The dual problem has only one row for each coefficient: maximise e'd subject to X'd = 0 and
// -w <= d <= w. Its multipliers are the coefficients of e on X. With e the residuals of a rough fit
// in place of y, the simplex method starts near the answer, and the level of y costs no accuracy.
std::optional<LeastAbsoluteDeviationsFit> FitLeastAbsoluteDeviations(Columns x, VectorView y,
                                                                     VectorView weights) {
  LeastAbsoluteDeviationsFit fit{RoughCoefficients(x, y, weights)};
  const Vector rough_residuals = Residuals(y, x, fit.coefficients);
  const double residual_unit = UnitOf(rough_residuals);
  const Vector cost = rough_residuals / -residual_unit;
  const Vector upper = weights.empty() ? Vector(y.size(), 1.0) : ToVector(weights);
  const Vector lower = -upper;
  const Vector zeros(x.size());
  Matrix rows(x.size(), y.size());
  for (size_t j = 0; j < x.size(); ++j) AddScaled(rows.row(j), 1.0 / UnitOf(x[j]), x[j]);

  const numlib::LinearProgramSolution solution = numlib::MinimizeLinearProgram(
      {cost, lower, upper, {rows.rows(), rows.columns(), rows.elements()}, zeros, zeros});
  if (solution.status != numlib::LinearProgramStatus::Optimal) return std::nullopt;

  for (size_t j = 0; j < x.size(); ++j) {
    fit.coefficients[j] -= solution.duals[j] * residual_unit / UnitOf(x[j]);
  }
  const Vector residuals = Residuals(y, x, fit.coefficients);
  for (size_t i = 0; i < y.size(); ++i) fit.sum_of_deviations += upper[i] * std::abs(residuals[i]);
  return fit;
}

}  // namespace rorode
