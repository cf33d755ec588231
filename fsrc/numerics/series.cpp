/*
 * Independent helpers for series of doubles: sort positions, sample moments, quantiles, round step
 * sizes and a running integral scaled to end at 1. They keep no state and leave their input
 * unchanged.
 */
#include "numerics/series.h"

#include <algorithm>
#include <cmath>

#include "numerics/linear_algebra.h"

namespace rorode {

std::vector<size_t> SortOrder(VectorView keys) {
  // A key that travels with its position is compared without a cache miss.
  struct Entry {
    double key;
    size_t position;
  };
  std::vector<Entry> entries(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) entries[i] = {keys[i], i};
  // Equal keys keep their input order. A NaN key would break the ordering that the sort requires.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.key < b.key; });
  std::vector<size_t> order(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) order[i] = entries[i].position;
  return order;
}

std::optional<MeanAndVariance> SampleMeanAndVariance(VectorView values) {
  if (values.size() < 2) return std::nullopt;
  const double count = static_cast<double>(values.size());
  const double rough_mean = Sum(values) / count;
  double sum = 0.0;  // would be 0 but for the rounding of the mean
  double squares = 0.0;
  for (const double value : values) {
    sum += value - rough_mean;
    squares += (value - rough_mean) * (value - rough_mean);
  }
  // Moving from the rough mean to the corrected one lowers the squares by sum * sum / count;
  // rounding could take that below 0.
  return MeanAndVariance{rough_mean + sum / count,
                         std::max(0.0, squares - sum * sum / count) / (count - 1.0)};
}

double QuantileOfSorted(VectorView sorted, double p) {
  // Needs a value and p from 0 to 1. With five values, p = 0.3 gives place 1.2, a fifth of the way
  // from sorted[1] to sorted[2].
  const double place = p * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<size_t>(place);
  return std::lerp(sorted[below], sorted[std::min(below + 1, sorted.size() - 1)],
                   place - std::floor(place));
}

double RoundStep(double step) {
  const double power = std::pow(10.0, std::floor(std::log10(step)));
  // Comparing squares puts the limits at geometric means: 30 gives 9, below 10, hence 20; 40 gives
  // 16, hence 50. The step must be positive.
  const double squared = step / power * (step / power);
  return power * (squared < 1 * 2 ? 1 : squared < 2 * 5 ? 2 : squared < 5 * 10 ? 5 : 10);
}

Vector CumulativeIntegralNormalized(VectorView x, VectorView density) {
  assert(x.size() == density.size());
  Vector area(x.size());
  for (size_t i = 1; i < x.size(); ++i) {
    area[i] = area[i - 1] + (x[i] - x[i - 1]) * (density[i] + density[i - 1]) / 2.0;
  }
  // A total area of 0 gives zeros instead of a division by 0.
  return area.empty() || area.back() == 0.0 ? Vector(x.size()) : area / area.back();
}

}  // namespace rorode
