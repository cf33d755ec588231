// The operators of matrix expressions. In sums and products a 1 x 1 matrix acts as a scalar.
#pragma once

#include "numerics/matrix.h"

namespace rorode::matrix {

Matrix Add(Matrix a, Matrix b);                                   // A + B
Matrix Multiply(const Matrix& a, const Matrix& b);                // A * B
Matrix MultiplyElements(Matrix a, const Matrix& b);               // A @ B
Matrix Power(const Matrix& base, const Matrix& power);            // A ^ p
Matrix PowerOfElements(const Matrix& base, const Matrix& power);  // A ! p

Matrix Reciprocal(double scalar);         // 1/s, <s>
Matrix InverseOfSquare(const Matrix& a);  // 1/A
Matrix ReciprocalsOfElements(Matrix a);   // ./A

// [v] is the diagonal matrix of a vector and <v> its inverse. [A] is the generalised inverse of a
// square matrix and <A> its inverse.
Matrix InSquareBrackets(const Matrix& a);
Matrix InAngleBrackets(const Matrix& a);

// The order of the largest such diagonal matrix.
inline constexpr size_t kLargestBracketedVector = 220;
// A weight or a diagonal element this small is not divided by.
inline constexpr double kSmallestDivisor = 1e-10;

}  // namespace rorode::matrix
