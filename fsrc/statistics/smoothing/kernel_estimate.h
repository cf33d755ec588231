// Kernel estimates of a density and of a regression on one variable.
#pragma once

#include <optional>

#include "common/options/smoothing_options.h"
#include "numerics/matrix.h"

namespace rorode {

struct MissingValue;

// Each kernel has unit mass.
double KernelValue(KernelShape shape, double z);

// Silverman's rule, with a third of the range in the place of the interquartile spread.
double RuleOfThumbBandwidth(double standard_deviation, double range, size_t observations);

struct KernelSample {
  Vector values;  // Ascending.
  double standard_deviation = 0;
  double bandwidth = 0;
};
// The values that are not missing. Nothing if they are ten or fewer, or do not vary.
std::optional<KernelSample> PrepareKernelSample(VectorView x, MissingValue missing);

// Equally spaced points from a bandwidth below the data to a step short of a bandwidth above them.
// For a positive variable that comes near 0 they start at 0.
Vector KernelGrid(double smallest, double largest, double bandwidth, size_t points);

// Each estimate sums only the observations within the kernel's reach of its point, in their order,
// so that the figures are those of a sum over all of them.
struct KernelSmoother {
  KernelShape shape = KernelShape::Logistic;
  double bandwidth = 1;
  VectorView x;
  VectorView weights;  // Of mean 1; empty for none.
};

Vector KernelDensityEstimate(const KernelSmoother& smoother, VectorView points);
// Nadaraya and Watson's E[y|x]; 0 at a point that has no observations near it.
Vector KernelRegressionEstimate(const KernelSmoother& smoother, VectorView y, VectorView points);
// The mean squared error in predicting each of these observations from all the others.
double CrossValidationError(const KernelSmoother& smoother, VectorView y,
                            std::span<const size_t> observations);

}  // namespace rorode
