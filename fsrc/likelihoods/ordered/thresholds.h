// The outcomes 0 to J - 1 of an ordered model, and the thresholds between them. The first
// threshold is 0, so that J - 2 are free.
#pragma once

#include <vector>

#include "criteria/density.h"
#include "likelihoods/ordered/intervals.h"

namespace rorode {

// The outcomes from `first` to `last`, both included.
struct OutcomeRange {
  size_t first = 0;
  size_t last = 0;
};

struct OrderedOutcome {
  size_t count = 2;   // J
  Series y;           // Its integer part is the outcome.
  Series uncensored;  // If given: below 0.5 where the outcome is only a lower bound.
  SeriesList shares;  // If given: each outcome's share of an observation, in the place of y.

  bool is_censored(size_t i) const { return !uncensored.empty() && uncensored[i] < 0.5; }
  OutcomeRange Observed(size_t i) const {
    const auto outcome = static_cast<size_t>(y[i]);
    return {outcome, is_censored(i) ? count - 1 : outcome};
  }
};

// The limits of an outcome, given the J - 2 free thresholds.
Interval OutcomeLimits(VectorView thresholds, size_t outcome);

// The logarithm of a threshold that has covariates is held within this distance of 0.
inline constexpr double kLargestLogThreshold = 5;

// Each stratum has its own levels mu(j). With covariates w, mu(j) = exp(level(j) + w'd(j)).
struct Thresholds {
  size_t per_stratum = 0;  // J - 2
  size_t strata = 1;
  std::vector<size_t> stratum_of;  // For each observation; may be empty for one stratum.
  SeriesList covariates;
  bool separate_slopes = false;  // Otherwise one d serves all thresholds.

  size_t level_count() const { return strata * per_stratum; }
  size_t slope_sets() const { return covariates.empty() ? 0 : separate_slopes ? per_stratum : 1; }
  size_t slope_count() const { return slope_sets() * covariates.size(); }

  std::vector<LinearIndex> Levels() const { return {level_count(), LinearIndex::Scalar()}; }
  std::vector<LinearIndex> Slopes() const { return {slope_sets(), covariates}; }

  // Throws NotComputable unless the levels that `levels` begins with rise from 0 in each stratum.
  // Thresholds with covariates can be judged only observation by observation.
  void RequireOrder(VectorView levels) const;
};

// A threshold of one observation, and the indexes that it depends on.
struct OrderedCut {
  static constexpr size_t kNone = 0;  // Index 0 is never a threshold's.

  double value = 0;
  size_t level = kNone;
  size_t slopes = kNone;
  double derivative = 1;  // With respect to either index.

  void AddSlope(DensityPoint& at, double slope) const {
    if (level != kNone) at.first(level) += slope * derivative;
    if (slopes != kNone) at.first(slopes) += slope * derivative;
  }
};

// The two thresholds around what was observed.
struct OrderedCell {
  OrderedCut lower;
  OrderedCut upper;

  Interval limits() const { return {lower.value, upper.value}; }
  void AddSlopes(DensityPoint& at, LimitSlopes slopes) const {
    lower.AddSlope(at, slopes.lower);
    upper.AddSlope(at, slopes.upper);
  }
};

// Thresholds among the indexes of a density.
struct PlacedThresholds : Thresholds {
  size_t first_level = 1;
  size_t first_slopes = 0;

  OrderedCell CellOf(const DensityPoint& at, OutcomeRange outcomes) const {
    const OrderedCell cell{CutBelow(at, outcomes.first), CutBelow(at, outcomes.last + 1)};
    if (cell.lower.value > cell.upper.value) throw NotComputable{Obstacle::ThresholdsNotOrdered};
    return cell;
  }

 private:
  OrderedCut CutBelow(const DensityPoint& at, size_t outcome) const {
    if (outcome <= 1) return {outcome == 0 ? -kUnbounded : 0};
    const size_t j = outcome - 2;
    if (j == per_stratum) return {kUnbounded};
    if (!covariates.empty()) return CovariateCut(at, j);
    const size_t stratum = strata > 1 ? stratum_of[at.observation()] : 0;
    const size_t level = first_level + stratum * per_stratum + j;
    return {at.index(level), level};
  }
  OrderedCut CovariateCut(const DensityPoint& at, size_t j) const;
};

}  // namespace rorode
