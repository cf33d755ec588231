/*
 * Views a pooled column as a matrix with a row for each group and a column for each period, so
 * that covariance between groups is plain matrix algebra. GLS runs least squares on columns
 * whitened by the inverse Cholesky factor; the panel corrected covariance keeps the coefficients
 * and rebuilds their covariance from the residuals. The free functions serve AR(1) disturbances
 * and the test of correlation.
 */
#include "linear/variance/balanced_panel.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "criteria/sandwich.h"
#include "numerics/cross_products.h"
#include "statistics/descriptive/summaries.h"
#include "statistics/time_series/autocorrelation.h"

namespace rorode {

void BalancedPanel::WarnOfLostPeriods(Engine& engine, const EstimationSample& sample) const {
  const auto skips = [](size_t row, size_t next) { return next != row + 1; };
  for (size_t i = 0; i < groups_; ++i) {
    // Only steps inside a group are compared, and the first group with a gap ends the search, so
    // there is one warning at most.
    const std::span<const size_t> rows = std::span(sample.rows).subspan(i * periods_, periods_);
    if (std::ranges::adjacent_find(rows, skips) != rows.end()) {
      return WarnOfGapsInSeries(engine, sample.y().name(), rows);
    }
  }
}

SymmetricMatrix BalancedPanel::ResidualCovariance(VectorView residuals) const {
  return OuterProduct(ByGroup(residuals)) / periods_;
}

std::optional<LinearFit> BalancedPanel::SolveGls(VectorView y, const SeriesList& x,
                                                 const Cholesky& sigma) const {
  // With sigma = LL', L^-1 turns the disturbances of a period into uncorrelated ones of variance
  // 1.
  const Matrix whitener = InvertLowerTriangular(sigma.lower());
  const auto whitened = [&](VectorView column) {
    return ToVector((whitener * ByGroup(column)).elements());
  };
  SeriesList white_x;
  for (const Series& column : x) white_x.emplace_back(column.name(), whitened(column));
  std::optional<LinearFit> fit = SolveLeastSquares(whitened(y), white_x);
  if (fit) ComputeResiduals(*fit, y, x);
  return fit;
}

// The covariance of the groups is EE'/T. With many groups it is applied without being formed.
SymmetricMatrix BalancedPanel::PanelCorrectedCovariance(const LinearFit& fit) const {
  const Matrix e = ByGroup(fit.residuals);
  const SymmetricMatrix few_groups = groups_ < periods_ ? OuterProduct(e) : SymmetricMatrix();
  std::vector<Vector> spread;
  for (const Series& column : fit.score_regressors) {
    const Matrix x = ByGroup(column);
    const Matrix product = few_groups.empty() ? e * TransposeTimes(e, x) : few_groups * x;
    spread.push_back(product.elements() / periods_);
  }
  const Matrix meat = CrossProducts(ViewsOf(fit.score_regressors), ViewsOf(spread), {});
  return Sandwich(fit.inverse_moments, SymmetricPart(meat));
}

double CorrelationLmStatistic(const SymmetricMatrix& sigma, size_t periods) {
  const SymmetricMatrix correlations = CorrelationsOf(sigma);
  // The packed triangle holds each pair once and the unit diagonal, which the trace takes out: two
  // groups correlated 0.5 over 20 periods give 20 * (2.25 - 2) = 5.
  return periods * (SumOfSquares(correlations.packed()) - Trace(correlations));
}

Vector PraisWinsten(VectorView series, double rho) {
  Vector transformed = ToVector(series);
  transformed.front() *= std::sqrt(1 - rho * rho);
  // The lag comes from the untransformed series: 10, 8 with rho 0.6 become 8 and 8 - 6 = 2.
  AddScaled(std::span(transformed).subspan(1), -rho, series.first(series.size() - 1));
  return transformed;
}

SymmetricMatrix StationaryCovariance(SymmetricMatrix sigma, VectorView rho) {
  for (size_t i = 0; i < sigma.order(); ++i) {
    for (size_t j = 0; j <= i; ++j) sigma(i, j) /= 1 - rho[i] * rho[j];
  }
  return sigma;
}

}  // namespace rorode
