/*
 * Counts the whole steps that fit between the two ends, then fills in one value more than that; a
 * refused request returns its status with no values.
 */
#include "numerics/value_grid.h"

#include <cmath>

namespace rorode {

ValueGrid BuildValueGrid(double first, double step, double last, size_t capacity) {
  constexpr double kSmallestStep = 1e-5;
  // (0.3 - 0) / 0.1 is 2.9999999999999996, which must still give 4 values.
  constexpr double kRounding = 1e-9;
  if (!(std::abs(step) >= kSmallestStep) || step < 0) return {GridStatus::StepTooSmall, {}};
  if (!(first < last)) return {GridStatus::FirstNotBelowLast, {}};
  const double intervals = std::floor((last - first) / step + kRounding);
  // Compared as doubles before the cast, because a NaN or a quotient beyond size_t has no defined
  // conversion.
  if (!(intervals + 1 <= static_cast<double>(capacity))) return {GridStatus::TooManyValues, {}};
  const size_t count = static_cast<size_t>(intervals) + 1;
  ValueGrid grid{GridStatus::Built, Vector(count)};
  for (size_t k = 0; k < count; ++k) grid.values[k] = first + static_cast<double>(k) * step;
  return grid;
}

}  // namespace rorode
