/*
 * Turns each uniform draw into a normal deviate truncated to positive q, then averages powers of q
 * over the draws. The slopes with respect to the parameters are summed in the same pass by
 * differentiating q draw by draw, so they belong to exactly the simulated moment that is returned.
 */
#include "numerics/probability/truncated_moments.h"

#include <algorithm>
#include <cmath>

#include "numerics/probability/normal.h"

namespace rorode {

SimulatedMoments AverageOverSimulationDraws(const GammaFrontierPoint& point, VectorView uniforms) {
  const auto [residual, sign, shape, theta, sigma] = point;
  const double mean = -(residual * sign + sigma * sigma * theta);
  const double limit = std::clamp(-mean / sigma, -kHighestNormalArgument, kHighestNormalArgument);
  const double tail = StandardNormalCdf(-limit);
  const double density_at_limit = StandardNormalDensity(limit);

  SimulatedMoments sums;
  for (const double u : uniforms) {
    // With u = 0 this is z = limit, hence q = 0; as u nears 1, z runs into the far tail.
    const double z =
        -InverseNormalCdf(tail * (1.0 - u));  // from the upper tail, to keep its digits
    // The floor keeps log(q) and the division by q finite.
    const double q = std::max(mean + sigma * z, 1e-8);
    const double power = std::pow(q, shape - 1.0);
    const double power_slope = (shape - 1.0) * power / q;
    // The slope of sigma z in the limit.
    const double pull =
        sigma * density_at_limit * (1.0 - u) / std::max(StandardNormalDensity(z), 1.12e-14);
    sums.moment += power;
    sums.next_moment += power * q;
    sums.shape_slope += std::log(q) * power;
    sums.residual_slope += (pull / sigma - 1.0) * sign * power_slope;
    sums.theta_slope += (pull - sigma) * sigma * power_slope;
    sums.sigma_slope +=
        ((theta - residual * sign / (sigma * sigma)) * pull - 2.0 * sigma * theta + z) *
        power_slope;
  }
  const auto draws = static_cast<double>(uniforms.size());
  // The slopes are of ln h, so they divide by the summed moment and the number of draws cancels.
  return {.moment = sums.moment / draws,
          .next_moment = sums.next_moment / draws,
          .shape_slope = sums.shape_slope / sums.moment,
          .residual_slope = sums.residual_slope / sums.moment,
          .sigma_slope = sums.sigma_slope / sums.moment,
          .theta_slope = sums.theta_slope / sums.moment};
}

}  // namespace rorode
