/*
 * Checks simulated moments of a normal truncated at zero, first against a closed form and then
 * their reported slopes against finite differences of the same simulation.
 */
#include "numerics/probability/truncated_moments.h"

#include <gtest/gtest.h>

#include <cmath>

#include "numerics/probability/normal.h"
#include "numerics/random/observation_draws.h"

namespace rorode {
namespace {

TEST(TruncatedMoments, MatchTheClosedFormAndTheirOwnSlopes) {
  Vector uniforms(4000);
  ASSERT_TRUE(FillHaltonOfObservation(0, uniforms));
  const GammaFrontierPoint point{
      .residual = 0.4, .sign = -1, .shape = 2, .theta = 1.5, .sigma = 0.7};
  const SimulatedMoments moments = AverageOverSimulationDraws(point, uniforms);
  // With shape 2 the moment is the plain mean of the truncated normal. Its untruncated mean is 0.4
  // - 0.7^2 * 1.5 = -0.335.
  const double mean = 0.4 - 0.49 * 1.5;
  EXPECT_NEAR(moments.moment, mean + 0.7 * NormalCdfWithMills(mean / 0.7).lower_ratio, 1e-3);

  const auto slope = [&](double GammaFrontierPoint::*field) {
    GammaFrontierPoint moved = point;
    moved.*field += 1e-7;
    // The reported slopes are those of the log of the moment. Reusing the same uniforms keeps
    // simulation noise out of this tiny difference.
    return std::log(AverageOverSimulationDraws(moved, uniforms).moment / moments.moment) / 1e-7;
  };
  EXPECT_NEAR(moments.shape_slope, slope(&GammaFrontierPoint::shape), 1e-5);
  EXPECT_NEAR(moments.residual_slope, slope(&GammaFrontierPoint::residual), 1e-5);
  EXPECT_NEAR(moments.theta_slope, slope(&GammaFrontierPoint::theta), 1e-5);
  EXPECT_NEAR(moments.sigma_slope, slope(&GammaFrontierPoint::sigma), 1e-5);
}

}  // namespace
}  // namespace rorode
