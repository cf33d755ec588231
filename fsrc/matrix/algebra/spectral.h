// What comes of eigenvalues and singular values. Symmetric arguments are read from their lower
// triangle.
#pragma once

#include <functional>

#include "common/message_table.h"
#include "numerics/eigenvalues.h"

namespace rorode::matrix {

// In decreasing order.
Vector Eigenvalues(const Matrix& symmetric);
// As columns, in the order of the eigenvalues.
Matrix Eigenvectors(const Matrix& symmetric);
// V f(Λ) V'
Matrix MapEigenvalues(const Matrix& symmetric, const std::function<double(double)>& f);

Matrix SquareRoot(const Matrix& symmetric);
Matrix InverseSquareRoot(const Matrix& symmetric, Message if_not_definite);
Matrix MoorePenroseInverse(const Matrix& symmetric);

// Rows of real and imaginary parts, in decreasing order of modulus.
Matrix ComplexEigenvalues(const Matrix& square);
// The zeros of 1 - a1 z - ... - ak z^k, in the same form, the smallest first.
Matrix LagPolynomialZeros(VectorView a);

SingularValues DecomposeColumns(const Matrix& a, double tolerance = 0);

}  // namespace rorode::matrix
