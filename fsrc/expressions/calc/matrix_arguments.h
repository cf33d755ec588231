// The arguments of the functions of CALC that take vectors and square matrices.
#pragma once

#include <algorithm>
#include <optional>

#include "expressions/calc/call.h"

namespace rorode {

// A row or a column, of `length` if that is given. These fail on any other argument.
inline VectorView VectorArgument(const CalcCall& call, size_t i,
                                 std::optional<size_t> length = std::nullopt) {
  const Matrix* matrix = call[i].matrix;
  if (matrix == nullptr || std::min(matrix->rows(), matrix->columns()) != 1 ||
      matrix->size() != length.value_or(matrix->size())) {
    call.Fail(Message::CalcDotOperands);
  }
  return matrix->elements();
}

inline const Matrix& SquareArgument(const CalcCall& call, size_t i, size_t order) {
  const Matrix* matrix = call[i].matrix;
  if (matrix == nullptr || !matrix->is_square() || matrix->rows() != order) {
    call.Fail(Message::CalcDotOperands);
  }
  return *matrix;
}

}  // namespace rorode
