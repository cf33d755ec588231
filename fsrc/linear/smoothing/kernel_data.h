// The samples that KERNEL and NPREG smooth: variables, groups, an index, or a matrix's column.
#pragma once

#include <string>
#include <vector>

#include "numerics/matrix.h"

namespace rorode {

class Engine;
struct ModelOptions;

// Without missing values.
struct KernelData {
  std::string variable;  // What the values are of.
  std::string label;     // Of the curve.
  Vector x;
  Vector y;                  // Empty for a density.
  Vector weights;            // Empty for none.
  std::vector<size_t> rows;  // Of the data set; empty if the values are not from there.

  KernelData Select(std::span<const size_t> observations) const;
};

// One to five of them, or else the command ends.
std::vector<KernelData> GatherKernelData(Engine& engine, const ModelOptions& options);

// For ;Normal: `count` quantiles of the normal distribution with the mean and the variance of x.
// Empty if x is too short or does not vary.
Vector NormalComparison(VectorView x, size_t count);

}  // namespace rorode
