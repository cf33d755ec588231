// An element of a matrix whose subscripts have been computed.
#pragma once

#include <cmath>

#include "expressions/language/formula.h"
#include "numerics/matrix.h"

namespace rorode {

// A(i, j), or A(k) counted row by row. Subscripts count from 1 and are cut to their whole parts.
inline Outcome MatrixElement(const Matrix& matrix, const Arguments& subscripts) {
  const auto within = [](double subscript, size_t count) {
    return subscript >= 1.0 && std::trunc(subscript) <= static_cast<double>(count);
  };
  const auto index = [](double subscript) { return static_cast<size_t>(subscript) - 1; };
  if (subscripts.count == 1 && within(subscripts.a, matrix.size())) {
    return matrix.elements()[index(subscripts.a)];
  }
  if (subscripts.count == 2 && within(subscripts.a, matrix.rows()) &&
      within(subscripts.b, matrix.columns())) {
    return matrix(index(subscripts.a), index(subscripts.b));
  }
  return Fault::BadValue;
}

}  // namespace rorode
