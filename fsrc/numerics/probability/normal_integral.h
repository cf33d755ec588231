// Multivariate normal probabilities to a stated accuracy, by the method of Genz (Journal of
// Computational and Graphical Statistics 1, 1992).
#pragma once

#include <functional>
#include <optional>

#include "numerics/matrix.h"
#include "numerics/probability/lattice_rule.h"

namespace rorode {

inline constexpr double kNormalIntegralTolerance = 5e-5;
inline constexpr size_t kMostNormalIntegralDimensions = 500;

// The event lower < X < upper for X with mean 0. The covariance matrix may be singular. A limit
// beyond ten standard deviations counts as infinite.
struct NormalRectangle {
  SymmetricMatrix covariance;
  Vector lower;
  Vector upper;
};

// Spends at most 1000 n³ evaluations in n dimensions, and calls `check_stop` now and then. Fails
// unless n is 1 to 500, every variance is positive and every lower limit is below its upper limit.
std::optional<IntegralEstimate> MultivariateNormalIntegral(
    const NormalRectangle& rectangle, const std::function<void()>& check_stop = {});

// The slopes of that probability in the upper limits.
std::optional<Vector> MultivariateNormalIntegralSlopes(const NormalRectangle& rectangle);

}  // namespace rorode
