/*
 * Solves weighted least squares and two-stage least squares, and builds robust covariances from
 * the result. Ordinary least squares is the second stage with the regressors as their own fitted
 * values, so both share one route. A fit keeps the columns it was solved on, and the leverages and
 * the sandwich use those, while its residuals come from the observed regressors. A failed solution
 * is returned as an empty optional for the caller to handle.
 */
#include "linear/linear_fit.h"

#include <algorithm>
#include <cmath>

#include "criteria/sandwich.h"
#include "estimation/results/results_box.h"
#include "numerics/linear_algebra.h"
#include "numerics/regression/least_squares.h"

namespace rorode {
namespace {

LeastSquaresFit Regress(VectorView y, const SeriesList& x, VectorView weights) {
  return ComputeLeastSquares({ViewsOf(x), y, weights, /*y_may_be_constant=*/true});
}

// MacKinnon and White (1985). An observation with a leverage of 1 has no residual to enlarge.
Vector AdjustedForLeverage(Vector scores, const LinearFit& fit, VectorView weights, int variant) {
  // The scores are squared later, so the square root here multiplies the meat by n / (n - k): with
  // n = 50 and k = 10 that is 1.25. Where n does not exceed k they stay as they are.
  const double n = scores.size();
  const double k = fit.coefficients.size();
  if (variant == 1 && n > k) scores *= std::sqrt(n / (n - k));
  if (variant < 2) return scores;
  const Vector leverages = Leverages(fit.score_regressors, fit.inverse_moments, weights);
  for (size_t i = 0; i < scores.size(); ++i) {
    // A leverage of 0.75 leaves 0.25. Variant 2 then doubles the score and variant 3 makes it four
    // times as large, which raises its square 4 and 16 times.
    const double rest = 1 - leverages[i];
    if (rest > 1e-10) scores[i] /= variant == 2 ? std::sqrt(rest) : rest;
  }
  return scores;
}

}  // namespace

// The coefficients must be set first. Here x is the observed regressors, not the fitted columns
// kept in the fit.
void ComputeResiduals(LinearFit& fit, VectorView y, const SeriesList& x, VectorView weights) {
  fit.residuals = UnsetVector(y.size());
  WriteResiduals(fit.residuals, y, ViewsOf(x), fit.coefficients);
  const VectorView e = fit.residuals;
  fit.sum_of_squares = weights.empty() ? LongDot(e, e) : LongDot(e, ElementProduct(e, weights));
}

std::optional<LinearFit> SolveSecondStage(VectorView y, const SeriesList& x, SeriesList fitted,
                                          VectorView weights) {
  // The regression reads the fitted columns before they are moved into the fit below.
  LeastSquaresFit solved = Regress(y, fitted, weights);
  if (!solved.has_coefficients()) return std::nullopt;
  LinearFit fit{std::move(solved.coefficients), std::move(fitted),
                std::move(solved.inverse_moments)};
  ComputeResiduals(fit, y, x, weights);
  return fit;
}

std::optional<LinearFit> SolveLeastSquares(VectorView y, const SeriesList& x, VectorView weights) {
  return SolveSecondStage(y, x, x, weights);
}

bool IsAmong(const Series& column, const SeriesList& list) {
  // Shared storage settles the question without comparing the values. Names play no part.
  return std::ranges::any_of(list, [&](const Series& other) {
    return other.values().data() == column.values().data() || std::ranges::equal(other, column);
  });
}

std::optional<SeriesList> FirstStageFittedValues(const SeriesList& x, const SeriesList& z,
                                                 VectorView weights) {
  if (z.empty()) return std::nullopt;
  SeriesList fitted = x;
  for (Series& column : fitted) {
    // A column among the instruments is reproduced exactly by its projection on them, so it needs
    // no regression.
    if (IsAmong(column, z)) continue;
    const LeastSquaresFit first = Regress(column.values(), z, weights);
    if (!first.has_coefficients()) return std::nullopt;
    column = Series(column.name(), LinearCombination(ViewsOf(z), first.coefficients));
  }
  return fitted;
}

std::optional<LinearFit> SolveTwoStage(VectorView y, const SeriesList& x, const SeriesList& z,
                                       VectorView weights) {
  // With fewer instruments than regressors the fitted columns would have to be collinear.
  if (z.size() < x.size()) return std::nullopt;
  std::optional<SeriesList> fitted = FirstStageFittedValues(x, z, weights);
  if (!fitted) return std::nullopt;
  return SolveSecondStage(y, x, std::move(*fitted), weights);
}

Vector Leverages(const SeriesList& x, const SymmetricMatrix& inverse_moments, VectorView weights) {
  Vector leverages(x.front().size());
  // Each block has its own row as working space and writes only its own observations.
  ParallelBlocks(leverages.size(), [&](Block block) {
    Vector row(x.size());
    for (size_t i = block.begin; i < block.end; ++i) {
      for (size_t j = 0; j < x.size(); ++j) row[j] = x[j][i];
      leverages[i] = QuadraticForm(inverse_moments, row) * (weights.empty() ? 1 : weights[i]);
    }
  });
  return leverages;
}

SymmetricMatrix RobustMeat(const LinearFit& fit, VectorView weights, const RobustChoice& choice) {
  const SeriesList& x = fit.score_regressors;
  const Vector e =
      weights.empty() ? ToVector(fit.residuals) : ElementProduct(fit.residuals, weights);
  // Clusters return at once, so neither the lags nor the variant affects them.
  if (choice.clusters) return ClusterMeat(x, e, *choice.clusters);
  // No two observations are more than n - 1 periods apart.
  const size_t lags = std::min(choice.newey_west_lags, e.size() - 1);
  if (choice.hc_variant == 0) return lags > 0 ? NeweyWestMeat(x, e, lags) : WhiteMeat(x, e);
  SymmetricMatrix meat = WhiteMeat(x, AdjustedForLeverage(e, fit, weights, choice.hc_variant));
  // The Newey-West meat contains White's as its term at lag zero. Subtracting that leaves the
  // autocovariances, which join the adjusted squares without an adjustment of their own.
  if (lags > 0) meat += NeweyWestMeat(x, e, lags) - WhiteMeat(x, e);
  return meat;
}

SymmetricMatrix RobustCovariance(const LinearFit& fit, VectorView weights,
                                 const RobustChoice& choice) {
  return Sandwich(fit.inverse_moments, RobustMeat(fit, weights, choice));
}

double DurbinWatson(VectorView residuals, VectorView weights) {
  return DurbinWatsonSums::Of(residuals, weights).Statistic();
}

}  // namespace rorode
