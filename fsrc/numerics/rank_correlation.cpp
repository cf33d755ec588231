/*
 * Computes Kendall's rank correlation with a correction for ties, in O(n log n) instead of
 * comparing every pair. The points are sorted by x, the inversions left in y are the discordant
 * pairs, and the tie counts give the rest.
 */
#include "numerics/rank_correlation.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace rorode {
namespace {

// The pairs of equal elements of a sorted sequence.
template <class T>
double CountTiedPairs(const std::vector<T>& sorted) {
  double pairs = 0.0;
  double equal_before = 0.0;
  for (size_t i = 1; i < sorted.size(); ++i) {
    // A run of k equal elements adds 0 + 1 + ... + (k - 1): 1, 2, 2, 2 has 1 + 2 = 3 tied pairs.
    equal_before = sorted[i] == sorted[i - 1] ? equal_before + 1.0 : 0.0;
    pairs += equal_before;
  }
  return pairs;
}

// A merge sort that returns the number of pairs that were in the wrong order.
double SortCountingInversions(std::span<double> values) {
  if (values.size() < 2) return 0.0;
  const std::span<double> left = values.first(values.size() / 2);
  const std::span<double> right = values.subspan(left.size());
  double inversions = SortCountingInversions(left) + SortCountingInversions(right);
  // Both halves are sorted by now, so this index never has to move back. Equal values are not
  // counted as inversions.
  size_t smaller = 0;
  for (const double value : left) {
    while (smaller < right.size() && right[smaller] < value) ++smaller;
    inversions += static_cast<double>(smaller);
  }
  std::ranges::inplace_merge(values, right.begin());
  return inversions;
}

}  // namespace

double KendallTau(VectorView x, VectorView y) {
  assert(x.size() == y.size());
  if (x.size() < 2) return 0.0;
  std::vector<std::pair<double, double>> points;
  for (size_t i = 0; i < x.size(); ++i) points.emplace_back(x[i], y[i]);
  // Ties in x are ordered by y, so they add no inversions.
  std::ranges::sort(points);
  Vector xs, ys;
  for (const auto& [first, second] : points) {
    xs.push_back(first);
    ys.push_back(second);
  }
  // Also sorts ys, which CountTiedPairs(ys) below depends on.
  const double discordant = SortCountingInversions(ys);

  const auto n = static_cast<double>(x.size());
  const double pairs = n * (n - 1.0) / 2.0;
  const double untied_x = pairs - CountTiedPairs(xs);
  const double untied_y = pairs - CountTiedPairs(ys);
  // Pairs tied in both were subtracted twice, so they are added back once.
  const double untied = untied_x + untied_y - pairs + CountTiedPairs(points);
  const double scale = std::sqrt(untied_x * untied_y);
  // Concordant less discordant pairs: x = 1, 2, 3 with y = 1, 3, 2 gives (3 - 2) / 3. A constant x
  // or y makes the scale 0, and the result is 0.
  return scale > 0.0 ? (untied - 2.0 * discordant) / scale : 0.0;
}

}  // namespace rorode
