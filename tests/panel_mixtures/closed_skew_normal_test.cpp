// The efficiencies of the closed skew normal frontier, E[exp(-a)|e] and E[exp(-u(t))|e], against
// the posterior of (a, u) integrated on a grid.
#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

#include "panel_mixtures/random_parameters/mixed_frontier.h"

namespace rorode {
namespace {

double Normal(double x, double s) {
  return std::exp(-0.5 * x * x / (s * s)) / (s * std::sqrt(2 * std::numbers::pi));
}

// One period: e = f + v - S (a + u), with f + v normal of variance theta_f^2 + sv^2.
TEST(ClosedSkewNormal, OnePeriodIsThePosteriorOfItsTwoOneSidedTerms) {
  const FrontierScales short_run{.su = 0.6, .sv = 0.3};
  const LongRunScales long_run{.theta_f = 0.4, .theta_a = 0.5};
  const double noise = std::hypot(long_run.theta_f, short_run.sv);
  for (const double sign : {1.0, -1.0}) {
    for (const double e : {-0.8, 0.0, 0.5}) {
      SCOPED_TRACE(testing::Message() << "sign " << sign << ", e " << e);
      const std::optional<Vector> efficiency =
          ClosedSkewNormalEfficiency(Vector{e}, short_run, long_run, sign);
      ASSERT_TRUE(efficiency.has_value());
      ASSERT_EQ(efficiency->size(), 2);
      constexpr int kSteps = 1500;
      const double step = 6.0 / kSteps;
      double mass = 0;
      double long_term = 0;
      double short_term = 0;
      for (int i = 0; i < kSteps; ++i) {
        const double a = (i + 0.5) * step;
        for (int j = 0; j < kSteps; ++j) {
          const double u = (j + 0.5) * step;
          const double density = Normal(a, long_run.theta_a) * Normal(u, short_run.su) *
                                 Normal(e + sign * (a + u), noise);
          mass += density;
          long_term += density * std::exp(-a);
          short_term += density * std::exp(-u);
        }
      }
      EXPECT_NEAR((*efficiency)[0], long_term / mass, 2e-4);
      EXPECT_NEAR((*efficiency)[1], short_term / mass, 2e-4);
    }
  }
}

// Equal residuals give equal efficiencies in every period; a larger shortfall gives less.
TEST(ClosedSkewNormal, EfficienciesFollowTheResiduals) {
  const FrontierScales short_run{.su = 0.6, .sv = 0.3};
  const LongRunScales long_run{.theta_f = 0.4, .theta_a = 0.5};
  const Vector same = *ClosedSkewNormalEfficiency(Vector{-0.2, -0.2, -0.2}, short_run, long_run, 1);
  EXPECT_NEAR(same[1], same[2], 1e-4);
  EXPECT_NEAR(same[2], same[3], 1e-4);
  const Vector lower =
      *ClosedSkewNormalEfficiency(Vector{-0.2, -1.2, -0.2}, short_run, long_run, 1);
  EXPECT_LT(lower[2], same[2]);
  EXPECT_LT(lower[0], same[0]);
  EXPECT_FALSE(ClosedSkewNormalEfficiency(Vector{0.1}, short_run, {.theta_f = 0.4}, 1));
}

}  // namespace
}  // namespace rorode
