// The sums over a tile of units in which a likelihood spends its time.
#pragma once

#include "numerics/matrix.h"

namespace rorode {

double TileDot(VectorView a, VectorView b);

// product[t] = a[t] * b[t]
void MultiplyElements(VectorView a, VectorView b, std::span<double> product);

// The columns that belong to consecutive parameters.
struct ParameterColumns {
  std::span<const VectorView> columns;
  size_t first_parameter = 0;
};

// Adds left' diag(weights) right to its block of the lower triangle of `sum`.
void AddTileProducts(ParameterColumns left, VectorView weights, ParameterColumns right,
                     SymmetricMatrix& sum);

}  // namespace rorode
