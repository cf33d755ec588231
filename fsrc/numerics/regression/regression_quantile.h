// Linear regression quantiles by the simplex method of Barrodale and Roberts, as adapted by Koenker
// and d'Orey (Applied Statistics 36, 1987, algorithm AS 229).
#pragma once

#include <functional>
#include <optional>

#include "numerics/cross_products.h"

namespace rorode {

struct RegressionQuantile {
  Vector coefficients;        // 0 for a regressor that depends on the others.
  std::vector<size_t> basis;  // The other regressors, ascending.
  Vector residuals;           // Exactly 0 for the observations that the fit passes through.
};

// t u for a positive u, and (t - 1) u for a negative one.
inline double CheckFunction(double quantile, double u) { return (quantile - (u < 0)) * u; }

// Minimises the sum of the check function of the residuals. Nothing if rounding stops the method.
// `before_step` may throw to end it.
std::optional<RegressionQuantile> SolveRegressionQuantile(Columns x, VectorView y, double quantile,
                                                          const std::function<void()>& before_step);

}  // namespace rorode
