// Equally spaced values first, first + step, ... up to last, for the values at which a scenario or
// a plot is evaluated.
#pragma once

#include <cstddef>

#include "numerics/matrix.h"

namespace rorode {

enum class GridStatus {
  Built = 0,
  StepTooSmall = 1,  // |step| < 1e-5, or a step that leads away from the last value
  FirstNotBelowLast = 2,
  TooManyValues = 3,
};

struct ValueGrid {
  GridStatus status = GridStatus::Built;
  Vector values;  // empty unless built
};

// The last value is reached when (last - first) / step is a whole number to within 1e-9.
ValueGrid BuildValueGrid(double first, double step, double last, size_t capacity);

}  // namespace rorode
