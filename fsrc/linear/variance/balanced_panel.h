// Least squares on a balanced panel, stored group after group, whose disturbances are correlated
// across the groups within a period.
#pragma once

#include "criteria/estimation_sample.h"
#include "linear/linear_fit.h"
#include "numerics/factorization.h"

namespace rorode {

class Engine;

class BalancedPanel {
 public:
  BalancedPanel(size_t groups, size_t periods) : groups_(groups), periods_(periods) {}

  size_t groups() const { return groups_; }
  size_t periods() const { return periods_; }
  VectorView GroupOf(VectorView column, size_t group) const {
    return column.subspan(group * periods_, periods_);
  }

  // Between the groups, with the divisor T.
  SymmetricMatrix ResidualCovariance(VectorView residuals) const;
  // With one coefficient vector for all groups, given their covariance. The fit's inverse moments
  // are the covariance of its coefficients, and its residuals are those of the data as given.
  std::optional<LinearFit> SolveGls(VectorView y, const SeriesList& x, const Cholesky& sigma) const;
  // Of pooled least squares (Beck and Katz, American Political Science Review 89, 1995).
  SymmetricMatrix PanelCorrectedCovariance(const LinearFit& fit) const;
  // Warns when the rows of a group skip some: it has lost periods, and its lags and its pairs with
  // the other groups then join periods that are not the same. Leaving out whole groups is no gap.
  void WarnOfLostPeriods(Engine& engine, const EstimationSample& sample) const;

 private:
  Matrix ByGroup(VectorView column) const { return {groups_, periods_, ToVector(column)}; }

  size_t groups_;
  size_t periods_;
};

// Breusch and Pagan's statistic against correlation: T times the sum of the squared correlations.
double CorrelationLmStatistic(const SymmetricMatrix& sigma, size_t periods);
// Takes out first-order autocorrelation, and keeps the first observation.
Vector PraisWinsten(VectorView series, double rho);
// The covariance of AR(1) disturbances whose innovations have this one.
SymmetricMatrix StationaryCovariance(SymmetricMatrix sigma, VectorView rho);

}  // namespace rorode
