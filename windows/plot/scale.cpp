/*
 * Finds the range of an axis from the plot's data and chooses the labelled ticks along it.
 * HorizontalScale and VerticalScale gather series and boxes into an Extent, to which ScaleOf adds
 * the axis's marks. A range given by the axis wins if it has room, and its own ticks are kept if
 * some lie inside the range. Otherwise WithMargins and RoundTicks supply them.
 */
#include "plot/scale.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <string>

#include "numerics/series.h"

namespace rorode::plot {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Extent {
  void Include(double value) {
    if (!IsDrawable(value)) return;
    lower = std::min(lower, value);
    upper = std::max(upper, value);
  }
  void Include(const std::vector<double>& values) {
    for (const double value : values) Include(value);
  }

  // Starts inside out, so that the first value sets both ends, and `lower > upper` means that
  // nothing was included.
  double lower = kInfinity;
  double upper = -kInfinity;
  bool stands_on_zero = false;
};

// Whether there are distinct round values within it.
bool HasRoom(PlotRange range) {
  // False as well for a reversed range, whose width is negative.
  return IsDrawable(range.lower) && IsDrawable(range.upper) &&
         range.upper - range.lower > std::max(1e-12 * std::abs(range.upper), 1e-150);
}

PlotRange WithMargins(const Extent& data) {
  constexpr double kMargin = 0.04;
  if (data.lower > data.upper) return {0, 1};
  if (!HasRoom({data.lower, data.upper})) {
    // A single value of 5 gives 4 to 6, and 1000 gives 960 to 1040.
    const double margin = std::max(1.0, kMargin * std::abs(data.lower));
    return {data.lower - margin, data.upper + margin};
  }
  const double margin = kMargin * (data.upper - data.lower);
  // Bars from 0 to 100 get a range from 0 to 104, so that they stand on the edge of the frame.
  return {data.stands_on_zero && data.lower == 0 ? 0 : data.lower - margin, data.upper + margin};
}

// The tiny addition keeps a power of ten from dropping to the exponent below when its logarithm is
// rounded down. `x` must be above zero.
int Exponent(double x) { return static_cast<int>(std::floor(std::log10(x) + 1e-9)); }

// Fixed with the decimals of the step while `largest` is of a usual size; otherwise scientific,
// every mantissa with the decimals that the largest tick needs, so that the labels of one axis
// look alike.
std::string TickLabel(double value, double step, double largest, double largest_tick) {
  if (value == 0 && (largest >= 1e8 || largest < 1e-4)) return "0";
  const bool plain = largest < 1e8 && largest >= 1e-4;
  // A step of 0.5 gives one decimal and a step of 20 none. With a step of 5e8 and a largest tick
  // of 2e9, 9 - 8 gives one: 5.0e+08, 2.0e+09.
  const int decimals = plain ? -Exponent(step) : Exponent(largest_tick) - Exponent(step);
  std::array<char, 64> digits;
  const auto form = plain ? std::chars_format::fixed : std::chars_format::scientific;
  const std::string label(digits.data(), std::to_chars(digits.begin(), digits.end(),
                                                       std::abs(value), form, std::max(decimals, 0))
                                             .ptr);
  return value < 0 ? "\u2212" + label : label;
}

Scale ScaleOf(const PlotAxis& axis, Extent data, double intervals) {
  data.Include(axis.marks);
  Scale scale{axis.range && HasRoom(*axis.range) ? *axis.range : WithMargins(data), axis.ticks};
  std::erase_if(scale.ticks, [&](const PlotTick& tick) {
    // Written as a negation so that a NaN tick is dropped too.
    return !(tick.value >= scale.range.lower && tick.value <= scale.range.upper);
  });
  if (scale.ticks.empty()) scale.ticks = RoundTicks(scale.range, intervals);
  return scale;
}

}  // namespace

std::vector<PlotTick> RoundTicks(PlotRange range, double intervals) {
  constexpr double kRounding = 1e-9;
  const double step = RoundStep((range.upper - range.lower) / intervals);
  const double largest = std::max(std::abs(range.lower), std::abs(range.upper));
  std::vector<PlotTick> ticks;
  double largest_tick = 0;
  // The tolerance saves an end that rounding has moved: 0.3 / 0.1 comes out just under 3, yet 3 is
  // marked. Multiplying `k` by the step, rather than adding steps up, stops errors from piling up.
  for (double k = std::ceil(range.lower / step - kRounding); k <= range.upper / step + kRounding;
       ++k) {
    ticks.push_back({.value = k * step});
    largest_tick = std::max(largest_tick, std::abs(k * step));
  }
  for (PlotTick& tick : ticks) tick.label = TickLabel(tick.value, step, largest, largest_tick);
  return ticks;
}

Scale HorizontalScale(const PlotDescription& plot, double intervals) {
  Extent data;
  for (const PlotSeries& series : plot.series) {
    data.Include(series.x);
    if (series.style != SeriesStyle::Bars) continue;
    const std::vector<double> widths = BarWidths(series);
    for (size_t i = 0; i < widths.size(); ++i) {
      data.Include({series.x[i] - widths[i] / 2, series.x[i] + widths[i] / 2});
    }
  }
  for (const BoxAndWhiskers& box : plot.boxes) {
    data.Include({box.position - 0.5, box.position + 0.5});
  }
  return ScaleOf(plot.x_axis, data, intervals);
}

Scale VerticalScale(const PlotDescription& plot, double intervals) {
  Extent data;
  for (const PlotSeries& series : plot.series) {
    data.Include(series.y);
    data.stands_on_zero |= series.style == SeriesStyle::Bars || series.style == SeriesStyle::Stems;
  }
  // Bars with values from 3 to 10 thus get a range from 0 to 10.4.
  if (data.stands_on_zero) data.Include(0.0);
  for (const BoxAndWhiskers& box : plot.boxes) {
    data.Include({box.lower_whisker, box.upper_whisker});
    data.Include(box.outliers);
  }
  return ScaleOf(plot.y_axis, data, intervals);
}

std::vector<double> BarWidths(const PlotSeries& bars) {
  // Either way there is one width for each x, so callers can index both alike.
  if (bars.sizes.size() == bars.x.size()) return bars.sizes;
  return std::vector<double>(bars.x.size(), UsualBarWidth(bars.x));
}

}  // namespace rorode::plot
