// Arithmetic on vectors and matrices. Shapes must agree; factorisations are in factorization.h.
#pragma once

#include <span>

#include "numerics/matrix.h"

namespace rorode {

// Positions in a vector, or rows and columns of a matrix.
using IndexList = std::span<const size_t>;

// ---- Vectors. The inline ones are the inner loops of the estimators, and allocate nothing.

inline double Dot(VectorView a, VectorView b) {
  assert(a.size() == b.size());
  const double* x = a.data();
  const double* y = b.data();
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) sum += x[i] * y[i];
  return sum;
}

// y += scale * x
inline void AddScaled(std::span<double> y, double scale, VectorView x) {
  assert(y.size() == x.size());
  double* to = y.data();
  const double* from = x.data();
#pragma omp simd
  for (size_t i = 0; i < y.size(); ++i) to[i] += scale * from[i];
}

inline void Scale(std::span<double> x, double factor) {
  for (double& element : x) element *= factor;
}

// A dot product summed in extended precision and rounded once.
double AccurateDot(VectorView a, VectorView b);
double Sum(VectorView x);
double SumOfSquares(VectorView x);
double Norm(VectorView x);
double LargestMagnitude(VectorView x);
bool AllFinite(VectorView x);

Vector& operator+=(Vector& a, VectorView b);
Vector& operator-=(Vector& a, VectorView b);
Vector& operator*=(Vector& a, double factor);
Vector operator+(VectorView a, VectorView b);
Vector operator-(VectorView a, VectorView b);
Vector operator-(VectorView a);
Vector operator*(double factor, VectorView a);
Vector operator/(VectorView a, double divisor);

Vector ToVector(VectorView x);
Vector Concatenate(VectorView a, VectorView b);
Vector ElementProduct(VectorView a, VectorView b);
// The square root of each positive element, and 0 for the others.
Vector SquareRoots(VectorView x);
// x[at[0]], x[at[1]], ...
Vector Gather(VectorView x, IndexList at);
// into[at[i]] = values[i]
void Scatter(VectorView values, IndexList at, std::span<double> into);

// ---- Rectangular matrices.

Matrix& operator+=(Matrix& a, const Matrix& b);
Matrix& operator-=(Matrix& a, const Matrix& b);
Matrix& operator*=(Matrix& a, double factor);
Matrix operator+(Matrix a, const Matrix& b);
Matrix operator-(Matrix a, const Matrix& b);
Matrix operator-(Matrix a);
Matrix operator*(double factor, Matrix a);
Matrix operator/(Matrix a, double divisor);

Matrix operator*(const Matrix& a, const Matrix& b);
Vector operator*(const Matrix& a, VectorView x);
Matrix Transpose(const Matrix& a);
Matrix TransposeTimes(const Matrix& a, const Matrix& b);  // A'B
Vector TransposeTimes(const Matrix& a, VectorView x);     // A'x
Matrix TimesTranspose(const Matrix& a, const Matrix& b);  // AB'
Matrix OuterProduct(VectorView x, VectorView y);          // xy'
Matrix KroneckerProduct(const Matrix& a, const Matrix& b);

// A += weight * xy'
void AddOuterProduct(Matrix& a, double weight, VectorView x, VectorView y);

Vector Diagonal(const Matrix& a);
double Trace(const Matrix& a);
Matrix SubMatrix(const Matrix& a, IndexList rows, IndexList columns);
// The `rows` by `columns` block whose first element is (top, left).
Matrix SubMatrix(const Matrix& a, size_t top, size_t left, size_t rows, size_t columns);
void SetBlock(Matrix& a, size_t top, size_t left, const Matrix& block);
void SetColumn(Matrix& a, size_t column, VectorView values);

// ---- Symmetric matrices.

SymmetricMatrix& operator+=(SymmetricMatrix& a, const SymmetricMatrix& b);
SymmetricMatrix& operator-=(SymmetricMatrix& a, const SymmetricMatrix& b);
SymmetricMatrix& operator*=(SymmetricMatrix& a, double factor);
SymmetricMatrix operator+(SymmetricMatrix a, const SymmetricMatrix& b);
SymmetricMatrix operator-(SymmetricMatrix a, const SymmetricMatrix& b);
SymmetricMatrix operator-(SymmetricMatrix a);
SymmetricMatrix operator*(double factor, SymmetricMatrix a);
SymmetricMatrix operator/(SymmetricMatrix a, double divisor);

Vector operator*(const SymmetricMatrix& a, VectorView x);
Matrix operator*(const SymmetricMatrix& a, const Matrix& b);
Matrix operator*(const Matrix& a, const SymmetricMatrix& b);
Matrix operator*(const SymmetricMatrix& a, const SymmetricMatrix& b);

double QuadraticForm(const SymmetricMatrix& a, VectorView x);                         // x'Ax
double BilinearForm(VectorView x, const SymmetricMatrix& a, VectorView y);            // x'Ay
SymmetricMatrix SandwichProduct(const Matrix& a, const SymmetricMatrix& v);           // AVA'
SymmetricMatrix SandwichProduct(const SymmetricMatrix& a, const SymmetricMatrix& v);  // AVA
SymmetricMatrix CrossProduct(const Matrix& a);                                        // A'A
SymmetricMatrix OuterProduct(const Matrix& a);                                        // AA'
SymmetricMatrix OuterProduct(VectorView x);                                           // xx'
SymmetricMatrix SymmetricPart(const Matrix& a);                                       // (A + A')/2

// A += weight * xx'. An x shorter than the order of A updates its leading block.
void AddOuterProduct(SymmetricMatrix& a, double weight, VectorView x);
// A += weight * (xy' + yx')
void AddSymmetricProduct(SymmetricMatrix& a, double weight, VectorView x, VectorView y);

SymmetricMatrix DiagonalMatrix(VectorView diagonal);
SymmetricMatrix BlockDiagonal(const SymmetricMatrix& first, const SymmetricMatrix& second);
Vector Diagonal(const SymmetricMatrix& a);
double Trace(const SymmetricMatrix& a);
// The rows and columns `at`, in that order.
SymmetricMatrix SubMatrix(const SymmetricMatrix& a, IndexList at);
// The `order` rows and columns from `first` on.
SymmetricMatrix SubMatrix(const SymmetricMatrix& a, size_t first, size_t order);
// Writes `block` over the rows and columns from `first` on.
void SetBlock(SymmetricMatrix& a, size_t first, const SymmetricMatrix& block);

}  // namespace rorode
