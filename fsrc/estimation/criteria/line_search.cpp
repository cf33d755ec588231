#include "criteria/line_search.h"

#include <algorithm>
#include <cmath>

namespace rorode {
namespace {

// The minimum of the cubic through two records, or else the zero of the line through their slopes.
double CubicInterpolationStep(const StepRecord& p, const StepRecord& q) {
  const double h = q.step - p.step;
  const double z = 3 * (p.value - q.value) / h + p.slope + q.slope;
  const double discriminant = z * z - p.slope * q.slope;
  // Values that differ only by rounding say nothing of the curvature.
  const bool values_differ = HasRisen(p.value, q.value) || HasRisen(q.value, p.value);
  if (values_differ && std::abs(2 * z + p.slope + q.slope) >= 5e-6 && discriminant > 0) {
    const double w = std::sqrt(discriminant);
    return p.step + h * (1 - (q.slope + w - z) / (q.slope - p.slope + 2 * w));
  }
  return p.step - h * p.slope / (q.slope - p.slope);
}

// What is known of where the minimum lies.
class Bracket {
 public:
  explicit Bracket(StepRecord origin) : origin_(origin), earlier_(origin), falling_(origin) {}

  // The step to try next, or nothing if this one will do.
  std::optional<double> Update(const StepRecord& trial) {
    const bool flat = std::abs(trial.slope) < 0.1 * std::abs(origin_.slope);
    const bool rising = trial.slope > 0;
    if ((flat || !rising) && HasRisen(origin_.value, trial.value)) {
      earlier_ = falling_ = origin_;
      rising_.reset();
      const double step = shrinkage_ * trial.step;
      shrinkage_ = std::max(shrinkage_ * shrinkage_, 0.1);
      return step;
    }
    if (flat) return std::nullopt;

    const auto interpolate = [&](const StepRecord& p, const StepRecord& q) {
      const double step = CubicInterpolationStep(p, q);
      return std::isfinite(step) && step > 0 ? step : 2 * trial.step;
    };
    if (rising) {
      rising_ = trial;
      falls_in_bracket_ = 0;
      // A cubic cannot follow a criterion that explodes, as an exponential does.
      const double width = trial.step - falling_.step;
      const bool explodes = trial.value - falling_.value > -100 * falling_.slope * width;
      return std::min(interpolate(falling_, trial), falling_.step + (explodes ? 0.1 : 1) * width);
    }
    const bool convex = trial.slope > falling_.slope && earlier_.slope <= falling_.slope;
    earlier_ = falling_;
    falling_ = trial;
    if (rising_) {
      const bool creeps = ++falls_in_bracket_ > 2;
      return creeps ? (falling_.step + rising_->step) / 2 : interpolate(falling_, *rising_);
    }
    // Where the criterion is nearly linear, an unchecked extrapolation lands far too far out.
    return convex ? std::min(interpolate(earlier_, falling_), 10 * trial.step) : 2 * trial.step;
  }

 private:
  StepRecord origin_;
  StepRecord earlier_;  // The last two points on the falling side.
  StepRecord falling_;
  std::optional<StepRecord> rising_;
  int falls_in_bracket_ = 0;
  double shrinkage_ = 0.75;
};

}  // namespace

bool HasRisen(double from, double to) { return to - from > 1e-14 * std::abs(from); }

LineSearchResult SearchAlongDirection(const StepFunction& try_step, StepRecord origin,
                                      double first_step) {
  constexpr int kMostFailuresAfterGain = 3;
  int failures_after_gain = 0;
  Bracket bracket(origin);
  StepRecord best = origin;
  double step = first_step;
  for (int tries = 0; tries < kMaximumLineSearchTries; ++tries) {
    const std::optional<StepRecord> trial = try_step(step);
    if (!trial) {
      if (best.step > 0 && ++failures_after_gain > kMostFailuresAfterGain) break;
      step = (best.step + step) / 2;
      continue;
    }
    const std::optional<double> next = bracket.Update(*trial);
    if (!next) return {LineSearchOutcome::Flat, step};
    if (trial->value < best.value) best = *trial;
    step = *next;
  }
  if (HasRisen(best.value, origin.value)) return {LineSearchOutcome::Improved, best.step};
  return {};
}

}  // namespace rorode
