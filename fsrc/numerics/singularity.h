// Inverse, rank and determinant of a matrix that may be singular but for rounding.
#pragma once

#include <optional>

#include "numerics/matrix.h"

namespace rorode {

// Nothing for a singular matrix. The test does not depend on the units of the rows and columns.
std::optional<Matrix> RegularInverse(const Matrix& a);

size_t Rank(const Matrix& a);
// Exactly 0 for a singular matrix.
double Determinant(const Matrix& a);
// ln |det A|. For a singular matrix, the logarithm of the product of its nonzero singular values.
double LogDeterminant(const Matrix& square);

}  // namespace rorode
