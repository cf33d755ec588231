// Sorting and summaries of one series of numbers.
#pragma once

#include <optional>
#include <vector>

#include "numerics/matrix.h"

namespace rorode {

// The positions of the keys in ascending order; equal keys keep their order. Gather(x, order) puts
// the keys, or any companion of theirs, in that order.
std::vector<size_t> SortOrder(VectorView keys);

struct MeanAndVariance {
  double mean;
  double variance;  // with the divisor n - 1
};
// Needs two values.
std::optional<MeanAndVariance> SampleMeanAndVariance(VectorView values);

// The quantile of values in ascending order, of which there is at least one: linear between the
// two that surround the place p (n - 1).
double QuantileOfSorted(VectorView sorted, double p);

// 1, 2 or 5 times a power of ten, whichever is nearest in ratio to a positive step.
double RoundStep(double step);

// The share of the area under a density up to each of the ascending points x, by trapezoids. All
// shares are 0 if there is no area.
Vector CumulativeIntegralNormalized(VectorView x, VectorView density);

}  // namespace rorode
