/*
 * Evaluates a regression with moving average disturbances as a function to be minimized, with its
 * gradient and an approximate curvature. Disturbances and derivatives come from the same recursive
 * filter, which starts from zeros before the sample. Evaluation first refuses coefficients that
 * are not invertible, for which the filter could explode.
 */
#include "likelihoods/time_series/moving_average_criterion.h"

#include <algorithm>
#include <cmath>

#include "numerics/cross_products.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

// The series divided by 1 + theta(1) L + ... + theta(q) L^q.
Vector Filtered(Vector series, VectorView theta) {
  // Works in place from front to back, so the earlier elements it subtracts are already filtered.
  // With theta = 0.5 the series 1, 1, 1 becomes 1, 0.5, 0.75.
  for (size_t t = 0; t < series.size(); ++t) {
    for (size_t j = 0; j < std::min(t, theta.size()); ++j)
      series[t] -= theta[j] * series[t - 1 - j];
  }
  return series;
}

}  // namespace

// The recursion of Durbin and Levinson, run backwards.
bool IsInvertible(VectorView theta, double bound) {
  // Each pass takes the last coefficient as the reflection and lowers the order by one. From (0.5,
  // 0.5) the reflection is 0.5 and the rest becomes (0.5 - 0.25) / 0.75 = 1/3. An empty theta is
  // invertible, and a NaN is not.
  for (Vector a = ToVector(theta); !a.empty();) {
    const double reflection = a.back();
    if (!(std::abs(reflection) < bound)) return false;
    a.pop_back();
    a = (a - reflection * Vector(a.rbegin(), a.rend())) / (1 - reflection * reflection);
  }
  return true;
}

Vector MovingAverageCriterion::Disturbances(VectorView parameters) const {
  Vector residuals(y_.size());
  for (size_t t = 0; t < y_.size(); ++t) residuals[t] = y_[t] - IndexOf(x_, parameters, t);
  return Filtered(std::move(residuals), parameters.subspan(x_.size()));
}

CriterionValue MovingAverageCriterion::Evaluate(VectorView parameters, Curvature wanted) const {
  const VectorView theta = parameters.subspan(x_.size());
  if (!IsInvertible(theta)) throw NotComputable{Obstacle::MovingAverageExplosive};
  const Vector e = Disturbances(parameters);
  const auto n = static_cast<double>(e.size());
  const double variance = SumOfSquares(e) / n;
  RequirePositiveScale(variance);

  std::vector<Vector> slopes;  // minus the derivatives of e
  for (const Series& x : x_) slopes.push_back(Filtered(x.ToVector(), theta));
  // Minus the derivative of e by theta(j) is the filtered e, j periods back, so one filtering
  // serves all of them.
  Vector lagged = Filtered(e, theta);
  for (size_t j = 0; j < theta.size(); ++j) {
    // Each pass shifts one period further, and the zero stands for the time before the sample.
    std::shift_right(lagged.begin(), lagged.end(), 1);
    lagged.front() = 0;
    slopes.push_back(lagged);
  }
  const std::vector<VectorView> columns = ViewsOf(slopes);
  // The slopes have the opposite sign to the derivatives of e, hence the division by minus the
  // variance.
  return {n * (kLogRootTwoPi + (1 + std::log(variance)) / 2),
          ColumnProducts(columns, e) / -variance,
          wanted == Curvature::None ? SymmetricMatrix() : CrossProducts(columns) / variance};
}

}  // namespace rorode
