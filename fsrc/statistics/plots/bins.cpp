/*
 * Chooses the limits of a histogram's bins and counts the weighted values in each. Conflicting
 * requests are rejected first, then explicit limits, a width, a number of intervals or equal
 * shares are followed if given. Otherwise the bins are centred on whole numbers when the data
 * allow it, or get an automatic width. A small tolerance applies both when limits are laid out and
 * when values are counted, so rounding does not push a value into the bin below.
 */
#include "statistics/plots/bins.h"

#include <algorithm>
#include <cmath>

#include "common/model_options.h"
#include "common/options/descriptive_options.h"
#include "common/scanning.h"
#include "numerics/series.h"
#include "statistics/descriptive/summaries.h"

namespace rorode {
namespace {

constexpr double kMostBins = 1000;
// A value that is a limit but for rounding, such as 0.3 = 3 x 0.1, belongs to the bin above.
constexpr double kRounding = 1e-9;

// Whole but for the rounding of arithmetic, as 10 x 0.3 is.
bool IsWhole(double value) {
  return std::abs(value - std::round(value)) <= 4e-15 * std::max(1.0, std::abs(value));
}

Bins Evenly(Engine& engine, double lower, double width, double count) {
  // The check comes before the loop, so an excessive count cannot fill memory, and its negated
  // form rejects a NaN too.
  if (!(count <= kMostBins)) FailToDescribe(engine, "A histogram has at most 1000 bins.");
  Bins bins;
  // There is one limit more than there are bins, and at least one bin. Each limit is computed from
  // the lower end, so rounding does not build up.
  for (double k = 0; k <= std::max(count, 1.0); ++k) bins.limits.push_back(lower + k * width);
  return bins;
}

Bins OfWidth(Engine& engine, double smallest, double largest, double width) {
  const double first = std::floor(smallest / width + kRounding);
  // Limits are multiples of the width. Data from 3 to 12 with a width of 5 give 0, 5, 10 and 15,
  // while a largest value of 10 closes the last bin at 10.
  return Evenly(engine, first * width, width, std::ceil(largest / width - kRounding) - first);
}

Bins OfEqualShares(Engine& engine, const OrderedValues& ordered, double share) {
  if (!(share >= 1 / kMostBins && share <= 1)) {
    FailToDescribe(engine, ";Bin must be a proportion between .001 and 1.");
  }
  Bins bins{{ordered.values().front()}};
  // A share of 0.25 adds the quantiles at 0.25, 0.5 and 0.75. The margin stops a product that is 1
  // but for rounding from adding the upper end early.
  for (double k = 1; k * share < 1 - kRounding; ++k)
    bins.limits.push_back(ordered.Quantile(k * share));
  bins.limits.push_back(ordered.values().back());
  // Many equal values can make neighbouring quantiles coincide, and merging them leaves fewer bins
  // than asked for.
  bins.limits.erase(std::unique(bins.limits.begin(), bins.limits.end()), bins.limits.end());
  return bins;
}

// The width of Freedman and Diaconis, kept between Sturges's number of bins and 50.
double AutomaticWidth(const OrderedValues& ordered, double range) {
  const auto n = static_cast<double>(ordered.values().size());
  const double width = 2 * (ordered.Quantile(0.75) - ordered.Quantile(0.25)) / std::cbrt(n);
  // For 64 values over a range of 70 the width is held between 1.4 and 10 before it is rounded.
  // The lower bound also gives a positive width when the quartiles coincide.
  return RoundStep(std::clamp(width, range / 50, range / (std::log2(n) + 1)));
}

double ReadPositive(Engine& engine, const std::string& text) {
  const double value = ReadOptionValue(engine, text, 1).values.at(0);
  if (!(value > 0)) FailToDescribe(engine, ";Width and ;Bin must be positive.");
  return value;
}

Bins Choose(Engine& engine, const DescriptiveOptions& asked, const ValidValues& data) {
  // The ends are read from the sorted values, so there must be at least one value.
  const OrderedValues ordered(data);
  double smallest = ordered.values().front();
  double largest = ordered.values().back();
  if (asked.interval_limits) {
    const Vector limits = ReadOptionValue(engine, *asked.interval_limits, kMostBins).values;
    if (!asked.intervals) return {limits};
    if (limits.size() != 2) FailToDescribe(engine, "With ;Int, ;Limits gives the two ends.");
    smallest = limits[0];
    largest = limits[1];
  }
  if (asked.width) return OfWidth(engine, smallest, largest, ReadPositive(engine, *asked.width));
  // Equal ends would give a range of zero and so bins without width. A single value of 5 gets one
  // bin from 4.5 to 5.5.
  if (smallest == largest) return {{smallest - 0.5, smallest + 0.5}, IsWhole(smallest)};
  const double range = largest - smallest;
  if (asked.intervals) return Evenly(engine, smallest, range / *asked.intervals, *asked.intervals);
  if (asked.bins) return OfEqualShares(engine, ordered, ReadPositive(engine, *asked.bins));

  constexpr double kWidestDiscreteRange = 50;
  const double first = std::round(smallest), span = std::round(largest) - first;
  if (!asked.continuous && span <= kWidestDiscreteRange &&
      std::ranges::all_of(data.values, IsWhole)) {
    // Whole values from 1 to 3 get the limits 0.5, 1.5, 2.5 and 3.5, so each value is the middle
    // of its own bin.
    return {Evenly(engine, first - 0.5, 1, span + 1).limits, true};
  }
  return OfWidth(engine, smallest, largest, AutomaticWidth(ordered, range));
}

}  // namespace

bool Bins::have_equal_widths() const {
  for (size_t k = 1; k < size(); ++k) {
    if (std::abs(width(k) - width(0)) > 1e-6 * width(0)) return false;
  }
  return true;
}

Vector Bins::Count(const ValidValues& data) const {
  Vector lowered = limits;
  for (size_t k = 0; k < size(); ++k) lowered[k] -= kRounding * width(k);
  const double top = limits.back() + kRounding * width(size() - 1);
  lowered.pop_back();
  Vector counts(size());
  for (size_t i = 0; i < data.values.size(); ++i) {
    // With the limits 0, 1 and 2, a value of 1 falls in the second bin, and so does 2, because the
    // last bin includes its upper limit. Values below the first limit or above the last are not
    // counted.
    const size_t reached = std::ranges::upper_bound(lowered, data.values[i]) - lowered.begin();
    if (reached > 0 && data.values[i] <= top) counts[reached - 1] += data.weight(i);
  }
  return counts;
}

Bins ChooseBins(Engine& engine, const ModelOptions& options, const ValidValues& data) {
  const DescriptiveOptions& asked = *options.descriptive;
  // Intervals and limits count as one request, since they may be given together.
  if (!!asked.width + !!asked.bins + (asked.intervals || asked.interval_limits) > 1) {
    FailToDescribe(engine, "Give the bins by ;Width, by ;Bin, or by ;Int and ;Limits.");
  }
  const Bins bins = Choose(engine, asked, data);
  // Limits given by the user arrive here as typed, and equal neighbours are refused as well as
  // descending ones.
  if (bins.limits.size() < 2 ||
      std::ranges::adjacent_find(bins.limits, std::not_fn(std::less())) != bins.limits.end()) {
    FailToDescribe(engine, "A histogram needs two or more limits, in ascending order.");
  }
  return bins;
}

}  // namespace rorode
