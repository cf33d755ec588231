// The range that an axis covers, and the round values that are marked on it.
#pragma once

#include <cmath>
#include <vector>

#include "common/plot_description.h"

namespace rorode::plot {

// False for NaN, and for values whose differences could overflow.
inline bool IsDrawable(double value) { return std::abs(value) < 1e150; }

struct Scale {
  PlotRange range;  // never empty
  std::vector<PlotTick> ticks;

  // 0 at the lower end and 1 at the upper.
  double Fraction(double value) const {
    return (value - range.lower) / (range.upper - range.lower);
  }
};

// The multiples of 1, 2 or 5 times a power of ten that cut the range into about `intervals`.
std::vector<PlotTick> RoundTicks(PlotRange range, double intervals);

Scale HorizontalScale(const PlotDescription& plot, double intervals);
Scale VerticalScale(const PlotDescription& plot, double intervals);

// In units of x: its own, or else most of the distance between neighbours.
std::vector<double> BarWidths(const PlotSeries& bars);

}  // namespace rorode::plot
