// Tests of shape, and matrices made by rearranging others.
#pragma once

#include <span>
#include <vector>

#include "numerics/matrix.h"

namespace rorode::matrix {

inline Matrix OneByOne(double value) { return Matrix(1, 1, value); }
inline bool IsScalar(const Matrix& a) { return a.size() == 1; }
inline bool IsVector(const Matrix& a) { return a.rows() == 1 || a.columns() == 1; }
inline bool SameShape(const Matrix& a, const Matrix& b) {
  return a.rows() == b.rows() && a.columns() == b.columns();
}

// A user's number as a count or a subscript, cut toward zero. Whatever is beyond every matrix
// stays beyond it.
long WholeNumber(double value);

Matrix RowVector(VectorView values);
Matrix FullDiagonal(VectorView diagonal);

// The rows of a bracketed list. Its items are blocks; numbers are blocks of one element.
using BlockRows = std::vector<std::vector<Matrix>>;

// When row i has i items they are the lower triangle of a symmetric matrix.
Matrix Assemble(const BlockRows& rows);
Matrix JoinDiagonally(std::span<const Matrix> blocks);

}  // namespace rorode::matrix
