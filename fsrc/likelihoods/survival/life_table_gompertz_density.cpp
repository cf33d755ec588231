/*
 * Computes a spell's Gompertz log likelihood, d ln h(t) - H(t), in dual numbers, so that the
 * derivatives in both parameters come with the value.
 */
#include "likelihoods/survival/life_table_gompertz_density.h"

#include "criteria/dual.h"

namespace rorode {

double LifeTableGompertzDensity::LogDensity(DensityPoint& at) const {
  const double t = durations_[at.observation()];
  const double d = ended_[at.observation()] > 0.5 ? 1 : 0;
  return Differentiate<2>(at, [&](auto p, auto lambda) {
    const auto integrated_hazard = p / lambda * Expm1(lambda * t);
    return d * (Log(p) + lambda * t) - integrated_hazard;
  });
}

}  // namespace rorode
