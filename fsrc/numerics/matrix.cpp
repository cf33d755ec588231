/*
 * Builds matrices from lists, vectors and triangles, and copies columns or full squares out of
 * them. Each result owns its elements, and the identities rely on the constructors' zero fill.
 */
#include "numerics/matrix.h"

namespace rorode {

Matrix Matrix::FromRows(std::initializer_list<std::initializer_list<double>> rows) {
  Vector elements;
  for (const auto& row : rows) elements.insert(elements.end(), row);
  // The first row sets the width and the assertion checks only the total count, so the rows must
  // be equally long.
  return Matrix(rows.size(), rows.size() == 0 ? 0 : rows.begin()->size(), std::move(elements));
}

Matrix Matrix::Column(VectorView values) {
  return Matrix(values.size(), 1, Vector(values.begin(), values.end()));
}

Matrix Matrix::Identity(size_t order) {
  Matrix identity(order, order);
  for (size_t i = 0; i < order; ++i) identity(i, i) = 1.0;
  return identity;
}

Vector Matrix::column(size_t j) const {
  Vector values(rows_);
  for (size_t i = 0; i < rows_; ++i) values[i] = (*this)(i, j);
  return values;
}

SymmetricMatrix SymmetricMatrix::Identity(size_t order) {
  SymmetricMatrix identity(order);
  for (size_t i = 0; i < order; ++i) identity(i, i) = 1.0;
  return identity;
}

// Elements above the diagonal are ignored, so they need not mirror those below.
SymmetricMatrix SymmetricMatrix::FromLowerTriangle(const Matrix& square) {
  assert(square.is_square());
  SymmetricMatrix symmetric(square.rows());
  for (size_t i = 0; i < square.rows(); ++i) {
    for (size_t j = 0; j <= i; ++j) symmetric(i, j) = square(i, j);
  }
  return symmetric;
}

Matrix SymmetricMatrix::ToFull() const {
  Matrix full(order_, order_);
  for (size_t i = 0; i < order_; ++i) {
    // Above the diagonal, (i, j) reads the packed element (j, i).
    for (size_t j = 0; j < order_; ++j) full(i, j) = (*this)(i, j);
  }
  return full;
}

}  // namespace rorode
