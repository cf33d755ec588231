// The functions whose operands are all matrices: products, inverses, decompositions, transforms.
#pragma once

#include <span>
#include <string_view>

#include "numerics/matrix.h"

namespace rorode::matrix {

using Operands = std::span<const Matrix>;

struct AlgebraFunction {
  std::string_view name;
  size_t least_operands;
  Matrix (*compute)(Operands);

  // Checks the operands, and throws a Fault. There is at least one, and none is empty.
  Matrix operator()(Operands operands) const;
};

// Null when no function has the name.
const AlgebraFunction* FindAlgebraFunction(std::string_view name);

// A covariance matrix divided by the standard deviations of its rows and of its columns, with 0
// where one of them is 0.
Matrix Correlations(Matrix covariances, VectorView row_deviations, VectorView column_deviations);

}  // namespace rorode::matrix
