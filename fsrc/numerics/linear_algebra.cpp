/*
 * Supplies the arithmetic of vectors, full matrices and symmetric matrices, much of it resting on
 * Dot, AddScaled and Scale run along rows. Compound assignments work in place, and the binary
 * operators mostly apply them to a copy of an operand. Symmetric matrices are handled through
 * their lower triangle: sums run over the packed elements, while products with a vector let each
 * off-diagonal element count for both of its places, and products with a matrix expand to full
 * storage first. Only some functions assert that sizes agree, so matching them is up to the
 * caller.
 */
#include "numerics/linear_algebra.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace rorode {
namespace {

// Dividing rounds each element once. Multiplying by the reciprocal would round twice: 49 * (1.0 /
// 49) is not quite 1.
void Divide(std::span<double> x, double divisor) {
  for (double& element : x) element /= divisor;
}

// The lower triangle of AB', where that is known to be symmetric.
SymmetricMatrix SymmetricTimesTranspose(const Matrix& a, const Matrix& b) {
  SymmetricMatrix product(a.rows());
  for (size_t i = 0; i < a.rows(); ++i) {
    for (size_t j = 0; j <= i; ++j) product(i, j) = Dot(a.row(i), b.row(j));
  }
  return product;
}

}  // namespace

double AccurateDot(VectorView a, VectorView b) {
  assert(a.size() == b.size());
  long double sum = 0.0L;
  // The cast comes before the multiplication so that the product, too, is formed in long double.
  // Where that type is no wider than double, this gains nothing over a plain sum.
  for (size_t i = 0; i < a.size(); ++i) sum += static_cast<long double>(a[i]) * b[i];
  return static_cast<double>(sum);
}

// The 0.0 makes the running sum a double; an integer 0 would cut off the fraction at every step.
// An empty x gives 0.
double Sum(VectorView x) { return std::accumulate(x.begin(), x.end(), 0.0); }

double SumOfSquares(VectorView x) { return Dot(x, x); }

// The squares overflow beyond about 1e154 and lose digits below about 1e-154; there the elements
// are divided by the largest first.
double Norm(VectorView x) {
  constexpr double kSmallestExactSum = 0x1p-968;  // above it a subnormal square is below rounding
  const double sum = SumOfSquares(x);
  // A NaN or infinite sum fails this test as well. For (3e200, 4e200) the sum overflows, so the
  // elements are divided by 4e200: 0.5625 + 1 = 1.5625, whose root 1.25 gives 5e200.
  if (sum >= kSmallestExactSum && sum <= std::numeric_limits<double>::max()) return std::sqrt(sum);
  const double largest = LargestMagnitude(x);
  // There is nothing to scale by here: a zero or empty vector gives 0, and an infinite element
  // gives infinity, or NaN if there is a NaN beside it.
  if (largest == 0.0 || !std::isfinite(largest)) return std::sqrt(sum);
  double scaled = 0.0;
  // Each element is divided, since the reciprocal of a very small subnormal number would overflow.
  // A NaN that LargestMagnitude passed over enters the sum here and reaches the result.
  for (const double element : x) scaled += (element / largest) * (element / largest);
  return largest * std::sqrt(scaled);
}

double LargestMagnitude(VectorView x) {
  double largest = 0.0;
  // With the running value as its first argument, max keeps it when the element is a NaN, so a NaN
  // goes unnoticed. Code that must detect one uses AllFinite, as LuDecomposition::Of does.
  for (const double element : x) largest = std::max(largest, std::abs(element));
  return largest;
}

bool AllFinite(VectorView x) {
  return std::all_of(x.begin(), x.end(), [](double element) { return std::isfinite(element); });
}

Vector& operator+=(Vector& a, VectorView b) {
  AddScaled(a, 1.0, b);
  return a;
}

Vector& operator-=(Vector& a, VectorView b) {
  AddScaled(a, -1.0, b);
  return a;
}

Vector& operator*=(Vector& a, double factor) {
  Scale(a, factor);
  return a;
}

Vector operator+(VectorView a, VectorView b) {
  Vector sum = ToVector(a);
  sum += b;
  return sum;
}

Vector operator-(VectorView a, VectorView b) {
  Vector difference = ToVector(a);
  difference -= b;
  return difference;
}

Vector operator-(VectorView a) { return -1.0 * a; }

Vector operator*(double factor, VectorView a) {
  Vector product = ToVector(a);
  product *= factor;
  return product;
}

Vector operator/(VectorView a, double divisor) {
  Vector quotient = ToVector(a);
  Divide(quotient, divisor);
  return quotient;
}

Vector ToVector(VectorView x) { return Vector(x.begin(), x.end()); }

Vector Concatenate(VectorView a, VectorView b) {
  Vector both = ToVector(a);
  both.insert(both.end(), b.begin(), b.end());
  return both;
}

Vector ElementProduct(VectorView a, VectorView b) {
  assert(a.size() == b.size());
  Vector product(a.size());
  for (size_t i = 0; i < a.size(); ++i) product[i] = a[i] * b[i];
  return product;
}

Vector SquareRoots(VectorView x) {
  Vector roots(x.size());
  // Zero, negative and NaN elements all give 0, so (4, -1) becomes (2, 0) and no NaN comes out.
  for (size_t i = 0; i < x.size(); ++i) roots[i] = x[i] > 0.0 ? std::sqrt(x[i]) : 0.0;
  return roots;
}

// Element i of the result is x[at[i]]: (10, 20, 30) at (2, 0) gives (30, 10). An index may be
// repeated.
Vector Gather(VectorView x, IndexList at) {
  Vector values(at.size());
  for (size_t i = 0; i < at.size(); ++i) values[i] = x[at[i]];
  return values;
}

// The reverse of Gather. Elements of `into` that are not listed keep their values, and of a
// repeated index the last value stays.
void Scatter(VectorView values, IndexList at, std::span<double> into) {
  assert(values.size() == at.size());
  for (size_t i = 0; i < at.size(); ++i) into[at[i]] = values[i];
}

Matrix& operator+=(Matrix& a, const Matrix& b) {
  assert(a.rows() == b.rows());
  AddScaled(a.elements(), 1.0, b.elements());
  return a;
}

Matrix& operator-=(Matrix& a, const Matrix& b) {
  assert(a.rows() == b.rows());
  AddScaled(a.elements(), -1.0, b.elements());
  return a;
}

Matrix& operator*=(Matrix& a, double factor) {
  Scale(a.elements(), factor);
  return a;
}

// The compound assignment yields a reference to the parameter, so without the move the return
// would copy all the elements. The same holds for the one-line operators below.
Matrix operator+(Matrix a, const Matrix& b) { return std::move(a += b); }

Matrix operator-(Matrix a, const Matrix& b) { return std::move(a -= b); }

Matrix operator-(Matrix a) { return std::move(a *= -1.0); }

Matrix operator*(double factor, Matrix a) { return std::move(a *= factor); }

Matrix operator/(Matrix a, double divisor) {
  Divide(a.elements(), divisor);
  return a;
}

Matrix operator*(const Matrix& a, const Matrix& b) {
  assert(a.columns() == b.rows());
  Matrix product(a.rows(), b.columns());
  for (size_t i = 0; i < a.rows(); ++i) {
    // Row i of the product is the sum of the rows of b weighted by row i of a, so memory is read
    // along rows. (1, 2) times the rows (3, 4) and (5, 6) is (3, 4) + 2 (5, 6) = (13, 16).
    for (size_t k = 0; k < a.columns(); ++k) AddScaled(product.row(i), a(i, k), b.row(k));
  }
  return product;
}

Vector operator*(const Matrix& a, VectorView x) {
  Vector product(a.rows());
  for (size_t i = 0; i < a.rows(); ++i) product[i] = Dot(a.row(i), x);
  return product;
}

Matrix Transpose(const Matrix& a) {
  Matrix transpose(a.columns(), a.rows());
  for (size_t i = 0; i < a.rows(); ++i) SetColumn(transpose, i, a.row(i));
  return transpose;
}

Matrix TransposeTimes(const Matrix& a, const Matrix& b) {
  assert(a.rows() == b.rows());
  Matrix product(a.columns(), b.columns());
  // A'B is the sum over i of the outer products of row i of a and row i of b, so no transpose has
  // to be formed.
  for (size_t i = 0; i < a.rows(); ++i) AddOuterProduct(product, 1.0, a.row(i), b.row(i));
  return product;
}

Vector TransposeTimes(const Matrix& a, VectorView x) {
  assert(a.rows() == x.size());
  Vector product(a.columns());
  for (size_t i = 0; i < a.rows(); ++i) AddScaled(product, x[i], a.row(i));
  return product;
}

Matrix TimesTranspose(const Matrix& a, const Matrix& b) { return a * Transpose(b); }

Matrix OuterProduct(VectorView x, VectorView y) {
  Matrix product(x.size(), y.size());
  AddOuterProduct(product, 1.0, x, y);
  return product;
}

Matrix KroneckerProduct(const Matrix& a, const Matrix& b) {
  Matrix product(a.rows() * b.rows(), a.columns() * b.columns());
  for (size_t i = 0; i < a.rows(); ++i) {
    for (size_t j = 0; j < a.columns(); ++j) {
      // Block (i, j) is b times a(i, j). With a b of 3 by 3, the block of a(1, 0) starts at row 3,
      // column 0.
      SetBlock(product, i * b.rows(), j * b.columns(), a(i, j) * b);
    }
  }
  return product;
}

void AddOuterProduct(Matrix& a, double weight, VectorView x, VectorView y) {
  assert(a.rows() == x.size());
  for (size_t i = 0; i < x.size(); ++i) AddScaled(a.row(i), weight * x[i], y);
}

Vector Diagonal(const Matrix& a) {
  // A matrix that is not square has as many diagonal elements as its shorter side: 3 for one of 3
  // by 5.
  Vector diagonal(std::min(a.rows(), a.columns()));
  for (size_t i = 0; i < diagonal.size(); ++i) diagonal[i] = a(i, i);
  return diagonal;
}

double Trace(const Matrix& a) { return Sum(Diagonal(a)); }

Matrix SubMatrix(const Matrix& a, IndexList rows, IndexList columns) {
  Matrix part(rows.size(), columns.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = 0; j < columns.size(); ++j) part(i, j) = a(rows[i], columns[j]);
  }
  return part;
}

Matrix SubMatrix(const Matrix& a, size_t top, size_t left, size_t rows, size_t columns) {
  Matrix part(rows, columns);
  for (size_t i = 0; i < rows; ++i) {
    for (size_t j = 0; j < columns; ++j) part(i, j) = a(top + i, left + j);
  }
  return part;
}

void SetBlock(Matrix& a, size_t top, size_t left, const Matrix& block) {
  for (size_t i = 0; i < block.rows(); ++i) {
    for (size_t j = 0; j < block.columns(); ++j) a(top + i, left + j) = block(i, j);
  }
}

void SetColumn(Matrix& a, size_t column, VectorView values) {
  assert(a.rows() == values.size());
  for (size_t i = 0; i < values.size(); ++i) a(i, column) = values[i];
}

SymmetricMatrix& operator+=(SymmetricMatrix& a, const SymmetricMatrix& b) {
  AddScaled(a.packed(), 1.0, b.packed());
  return a;
}

SymmetricMatrix& operator-=(SymmetricMatrix& a, const SymmetricMatrix& b) {
  AddScaled(a.packed(), -1.0, b.packed());
  return a;
}

SymmetricMatrix& operator*=(SymmetricMatrix& a, double factor) {
  Scale(a.packed(), factor);
  return a;
}

SymmetricMatrix operator+(SymmetricMatrix a, const SymmetricMatrix& b) { return std::move(a += b); }

SymmetricMatrix operator-(SymmetricMatrix a, const SymmetricMatrix& b) { return std::move(a -= b); }

SymmetricMatrix operator-(SymmetricMatrix a) { return std::move(a *= -1.0); }

SymmetricMatrix operator*(double factor, SymmetricMatrix a) { return std::move(a *= factor); }

SymmetricMatrix operator/(SymmetricMatrix a, double divisor) {
  Divide(a.packed(), divisor);
  return a;
}

// Each stored element left of the diagonal serves twice, in its own row and, mirrored, in an
// earlier one. For the rows (1, 2) and (2, 3) and x = (1, 1), step 0 gives 1; step 1 gives 2 + 3 =
// 5 and adds 2 to the first, for (3, 5).
Vector operator*(const SymmetricMatrix& a, VectorView x) {
  assert(a.order() == x.size());
  Vector product(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const VectorView row = a.lower_row(i);
    // Assigning is right here because earlier steps have added only to elements before i.
    product[i] = Dot(row, x.first(i + 1));
    AddScaled(std::span(product).first(i), x[i], row.first(i));
  }
  return product;
}

Matrix operator*(const SymmetricMatrix& a, const Matrix& b) { return a.ToFull() * b; }

Matrix operator*(const Matrix& a, const SymmetricMatrix& b) { return a * b.ToFull(); }

// The product of two symmetric matrices need not be symmetric, so the result is a full matrix.
Matrix operator*(const SymmetricMatrix& a, const SymmetricMatrix& b) { return a.ToFull() * b; }

double QuadraticForm(const SymmetricMatrix& a, VectorView x) {
  assert(a.order() == x.size());
  double sum = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    const VectorView row = a.lower_row(i);
    // The elements left of the diagonal stand for their mirror images too, hence the 2. For the
    // rows (1, 2) and (2, 3) and x = (1, 2) the steps add 1 and 2 (4 + 6) = 20, for 21.
    sum += x[i] * (2.0 * Dot(row.first(i), x.first(i)) + row[i] * x[i]);
  }
  return sum;
}

double BilinearForm(VectorView x, const SymmetricMatrix& a, VectorView y) { return Dot(x, a * y); }

SymmetricMatrix SandwichProduct(const Matrix& a, const SymmetricMatrix& v) {
  // AVA' is symmetric because v is, so its lower triangle is enough. Its order is the number of
  // rows of a.
  return SymmetricTimesTranspose(a * v, a);
}

SymmetricMatrix SandwichProduct(const SymmetricMatrix& a, const SymmetricMatrix& v) {
  return SandwichProduct(a.ToFull(), v);
}

// A'A, added up one row of a at a time. For an a of 100 by 3 this has order 3, while OuterProduct,
// which is AA', has order 100.
SymmetricMatrix CrossProduct(const Matrix& a) {
  SymmetricMatrix product(a.columns());
  for (size_t i = 0; i < a.rows(); ++i) AddOuterProduct(product, 1.0, a.row(i));
  return product;
}

SymmetricMatrix OuterProduct(const Matrix& a) { return SymmetricTimesTranspose(a, a); }

SymmetricMatrix OuterProduct(VectorView x) {
  SymmetricMatrix product(x.size());
  AddOuterProduct(product, 1.0, x);
  return product;
}

SymmetricMatrix SymmetricPart(const Matrix& a) {
  // The two triangles of the sum are equal, so nothing is lost by taking only the lower one.
  return SymmetricMatrix::FromLowerTriangle(0.5 * (a + Transpose(a)));
}

// An x shorter than the order of a changes only the leading block, on which Cholesky::Inverse
// relies.
void AddOuterProduct(SymmetricMatrix& a, double weight, VectorView x) {
  for (size_t i = 0; i < x.size(); ++i) AddScaled(a.lower_row(i), weight * x[i], x.first(i + 1));
}

// Adds weight (xy' + yx'), of which the lower triangle is enough. A diagonal element gets both
// terms: with x = y = (3) and a weight of 0.5 it grows by 9.
void AddSymmetricProduct(SymmetricMatrix& a, double weight, VectorView x, VectorView y) {
  assert(x.size() == y.size());
  for (size_t i = 0; i < x.size(); ++i) {
    AddScaled(a.lower_row(i), weight * x[i], y.first(i + 1));
    AddScaled(a.lower_row(i), weight * y[i], x.first(i + 1));
  }
}

SymmetricMatrix DiagonalMatrix(VectorView diagonal) {
  SymmetricMatrix a(diagonal.size());
  for (size_t i = 0; i < diagonal.size(); ++i) a(i, i) = diagonal[i];
  return a;
}

SymmetricMatrix BlockDiagonal(const SymmetricMatrix& first, const SymmetricMatrix& second) {
  SymmetricMatrix both(first.order() + second.order());
  SetBlock(both, 0, first);
  SetBlock(both, first.order(), second);
  return both;
}

Vector Diagonal(const SymmetricMatrix& a) {
  Vector diagonal(a.order());
  for (size_t i = 0; i < a.order(); ++i) diagonal[i] = a(i, i);
  return diagonal;
}

double Trace(const SymmetricMatrix& a) { return Sum(Diagonal(a)); }

SymmetricMatrix SubMatrix(const SymmetricMatrix& a, IndexList at) {
  SymmetricMatrix part(at.size());
  for (size_t i = 0; i < at.size(); ++i) {
    // One list picks both rows and columns, so the part is symmetric and half of it suffices.
    for (size_t j = 0; j <= i; ++j) part(i, j) = a(at[i], at[j]);
  }
  return part;
}

SymmetricMatrix SubMatrix(const SymmetricMatrix& a, size_t first, size_t order) {
  std::vector<size_t> at(order);
  // Lists the consecutive indices, as 1 and 2 for first = 1 and order = 2.
  std::iota(at.begin(), at.end(), first);
  return SubMatrix(a, at);
}

void SetBlock(SymmetricMatrix& a, size_t first, const SymmetricMatrix& block) {
  for (size_t i = 0; i < block.order(); ++i) {
    // The block sits on the diagonal, so its lower triangle falls within that of a.
    for (size_t j = 0; j <= i; ++j) a(first + i, first + j) = block(i, j);
  }
}

}  // namespace rorode
