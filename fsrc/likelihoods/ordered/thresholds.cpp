/*
 * Gives an outcome its interval between thresholds, tests that thresholds without covariates rise,
 * and computes one that depends on covariates.
 */
#include "likelihoods/ordered/thresholds.h"

#include <algorithm>

namespace rorode {

Interval OutcomeLimits(VectorView thresholds, size_t outcome) {
  const auto above = [&](size_t j) {
    return j == 0 ? 0 : j > thresholds.size() ? kUnbounded : thresholds[j - 1];
  };
  // With thresholds {1, 2.5}, outcome 0 has (-inf, 0), outcome 1 has (0, 1) and outcome 3 has
  // (2.5, inf).
  return {outcome == 0 ? -kUnbounded : above(outcome - 1), above(outcome)};
}

void Thresholds::RequireOrder(VectorView levels) const {
  if (!covariates.empty()) return;
  for (size_t j = 0; j < level_count(); ++j) {
    const double below = j % per_stratum == 0 ? 0 : levels[j - 1];
    // Negated so that NaN is refused too.
    if (!(levels[j] > below)) throw NotComputable{Obstacle::ThresholdsNotOrdered};
  }
}

OrderedCut PlacedThresholds::CovariateCut(const DensityPoint& at, size_t j) const {
  const size_t level = first_level + j;
  const size_t slopes = first_slopes + (separate_slopes ? j : 0);
  const double log_value = at.index(level) + at.index(slopes);
  const double held = std::clamp(log_value, -kLargestLogThreshold, kLargestLogThreshold);
  const double value = std::exp(held);
  // The exponential is its own derivative; a held threshold no longer moves, hence 0.
  return {value, level, slopes, held == log_value ? value : 0};
}

}  // namespace rorode
