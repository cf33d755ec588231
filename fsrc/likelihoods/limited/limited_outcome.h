// A normal outcome that is censored, truncated, or seen only as the cell that it falls in.
#pragma once

#include <limits>

#include "criteria/series.h"

namespace rorode {

inline constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// A limit that is the same for all observations, or each observation's own. It may be infinite.
class Bound {
 public:
  Bound(double value) : value_(value) {}
  Bound(Series values) : values_(std::move(values)) {}

  double operator[](size_t i) const { return values_.empty() ? value_ : values_[i]; }

 private:
  double value_ = 0;
  Series values_;
};

enum class LimitForm {
  Censored,   // A value at or beyond a limit says only that.
  Truncated,  // The sample holds only values between the limits.
  Grouped,    // Only the limits of the observation's cell are known.
};

struct LimitedOutcome {
  LimitForm form = LimitForm::Censored;
  Series y;
  Bound lower = 0.0;
  Bound upper = kNoLimit;

  bool is_between_limits(size_t i) const { return lower[i] < y[i] && y[i] < upper[i]; }
};

}  // namespace rorode
