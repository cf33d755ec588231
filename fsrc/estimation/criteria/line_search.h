// The search for a step along one direction.
#pragma once

#include <functional>
#include <optional>

namespace rorode {

inline constexpr int kMaximumLineSearchTries = 20;

// The criterion along a direction of unit length.
struct StepRecord {
  double step = 0;
  double slope = 0;
  double value = 0;
};

// Gives the record of a step, or nothing where the criterion cannot be computed.
using StepFunction = std::function<std::optional<StepRecord>(double step)>;

enum class LineSearchOutcome {
  Flat,      // The slope fell to a tenth of the first, and the criterion did not rise.
  Improved,  // It did not, but the best of the steps tried lowers the criterion.
  Failed,
};

struct LineSearchResult {
  LineSearchOutcome outcome = LineSearchOutcome::Failed;
  double step = 0;
};

LineSearchResult SearchAlongDirection(const StepFunction& try_step, StepRecord origin,
                                      double first_step);

// Whether a criterion has risen by more than the rounding of a long sum explains.
bool HasRisen(double from, double to);

}  // namespace rorode
