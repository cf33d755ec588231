/*
 * Factors a matrix once, as LL' or as PA = LU, and takes solves, inverses and determinants from
 * the triangular factors. An object of either class comes from its static Of, which tests each
 * pivot and returns nullopt on failure, so the other methods rely on a complete factor and do not
 * test it again. A solve is one pass down the rows and one back up. Functions such as InvertMatrix
 * factor, take one result and drop the factor, so a caller that needs several results from one
 * matrix saves work by keeping the object.
 */
#include "numerics/factorization.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Serves both factorisations through their Solve for one vector. The factored matrix is square, so
// the solution has the shape of b.
template <class Factorization>
Matrix SolveEachColumn(const Factorization& factorization, const Matrix& b) {
  Matrix solution(b.rows(), b.columns());
  for (size_t j = 0; j < b.columns(); ++j) {
    SetColumn(solution, j, factorization.Solve(b.column(j)));
  }
  return solution;
}

double SumOfLogDiagonal(const Matrix& a) {
  double sum = 0.0;
  // An LU pivot may be negative, hence the absolute value. The sum of logarithms stays in range
  // where the product of the elements would not.
  for (size_t i = 0; i < a.rows(); ++i) sum += std::log(std::abs(a(i, i)));
  return sum;
}

}  // namespace

std::optional<Cholesky> Cholesky::Of(const SymmetricMatrix& a, double tolerance) {
  constexpr double kSmallestPivot = 1e-60;
  Matrix lower(a.order(), a.order());
  for (size_t i = 0; i < a.order(); ++i) {
    const std::span<double> row = lower.row(i);
    for (size_t j = 0; j < i; ++j) {
      // The rows above are finished, so row i needs only them and its own earlier elements. For
      // the rows (4, 2) and (2, 5): L(0, 0) = 2, L(1, 0) = 2 / 2 = 1, the last pivot is 5 - 1 = 4
      // and L(1, 1) = 2.
      row[j] = (a(i, j) - Dot(row.first(j), lower.row(j).first(j))) / lower(j, j);
    }
    const double pivot = a(i, i) - SumOfSquares(row.first(i));
    // A NaN compares false with everything, so only isfinite stops it.
    if (!std::isfinite(pivot) || pivot < kSmallestPivot || pivot <= tolerance * a(i, i)) {
      return std::nullopt;
    }
    row[i] = std::sqrt(pivot);
  }
  return Cholesky(std::move(lower));
}

// The determinant of A is the square of that of L, hence the 2.
double Cholesky::log_determinant() const { return 2.0 * SumOfLogDiagonal(lower_); }

Vector Cholesky::SolveLower(VectorView b) const {
  assert(b.size() == lower_.rows());
  Vector x(b.size());
  for (size_t i = 0; i < b.size(); ++i) {
    x[i] = (b[i] - Dot(lower_.row(i).first(i), VectorView(x).first(i))) / lower_(i, i);
  }
  return x;
}

Vector Cholesky::SolveUpper(Vector b) const {
  for (size_t i = b.size(); i-- > 0;) {
    b[i] /= lower_(i, i);
    // Row i of L is column i of L'. Once b[i] is known, its share is taken out of all the elements
    // before it, so L is read along its rows.
    AddScaled(std::span(b).first(i), -b[i], lower_.row(i).first(i));
  }
  return b;
}

Vector Cholesky::Solve(VectorView b) const { return SolveUpper(SolveLower(b)); }

Matrix Cholesky::Solve(const Matrix& b) const { return SolveEachColumn(*this, b); }

SymmetricMatrix Cholesky::Inverse() const {
  const Matrix root = InvertLowerTriangular(lower_);
  SymmetricMatrix inverse(root.rows());
  // The inverse is the sum of the outer products of the rows of L⁻¹. Row i is zero after element
  // i, so its product reaches only the leading block of order i + 1.
  for (size_t i = 0; i < root.rows(); ++i) AddOuterProduct(inverse, 1.0, root.row(i).first(i + 1));
  return inverse;
}

std::optional<Matrix> FactorSymmetricMatrix(const SymmetricMatrix& a) {
  const std::optional<Cholesky> cholesky = Cholesky::Of(a);
  if (!cholesky) return std::nullopt;
  return cholesky->lower();
}

std::optional<SymmetricMatrix> InvertSymmetricMatrix(const SymmetricMatrix& a, double tolerance) {
  const std::optional<Cholesky> cholesky = Cholesky::Of(a, tolerance);
  if (!cholesky) return std::nullopt;
  return cholesky->Inverse();
}

double BoundedDeterminant(double log_determinant) {
  constexpr double kLargestLog = 300.0;
  return std::exp(std::clamp(log_determinant, -kLargestLog, kLargestLog));
}

SymmetricMatrix DiffuseCovariance(size_t order) {
  constexpr double kDiffuseVariance = 1e6;
  return kDiffuseVariance * SymmetricMatrix::Identity(order);
}

Matrix InvertLowerTriangular(const Matrix& lower) {
  Matrix inverse = Matrix::Identity(lower.rows());
  for (size_t i = 0; i < lower.rows(); ++i) {
    const std::span<double> row = inverse.row(i);
    for (size_t k = 0; k < i; ++k) {
      // Row k of the inverse is already finished and is zero after column k. For the rows (2, 0)
      // and (1, 2), row 0 becomes (0.5, 0), and row 1 goes from (0, 1) to (-0.5, 1) and, divided
      // by 2, to (-0.25, 0.5).
      AddScaled(row.first(k + 1), -lower(i, k), inverse.row(k).first(k + 1));
    }
    for (double& element : row.first(i + 1)) element /= lower(i, i);
  }
  return inverse;
}

SymmetricMatrix CholeskyAdjoint(const Matrix& factor, const SymmetricMatrix& factor_slopes) {
  const size_t order = factor.rows();
  // P = Phi(L' dL), dL lower.
  Matrix p(order, order);
  for (size_t i = 0; i < order; ++i) {
    for (size_t j = 0; j <= i; ++j) {
      double sum = 0;
      // L(k, i) is zero for k < i, so the sum starts at i. That also keeps k >= j, within the
      // lower triangle of the slopes.
      for (size_t k = i; k < order; ++k) sum += factor(k, i) * factor_slopes(k, j);
      p(i, j) = i == j ? sum / 2 : sum;
    }
  }
  const Matrix inverse = InvertLowerTriangular(factor);
  // For order 1 with L = 2 and slope 1, p = 2 * 1 / 2 = 1 and s = 0.5 * 1 * 0.5 = 0.25, which is
  // the slope of √A at A = 4.
  const Matrix s = TransposeTimes(inverse, p * inverse);
  SymmetricMatrix adjoint(order);
  for (size_t i = 0; i < order; ++i) {
    for (size_t j = 0; j <= i; ++j) adjoint(i, j) = (s(i, j) + s(j, i)) / 2;
  }
  return adjoint;
}

std::optional<LuDecomposition> LuDecomposition::Of(Matrix a) {
  assert(a.is_square());
  const size_t order = a.rows();
  Vector row_size(order);
  for (size_t i = 0; i < order; ++i) {
    row_size[i] = LargestMagnitude(a.row(i));
    if (row_size[i] == 0.0) return std::nullopt;
  }

  LuDecomposition lu;
  lu.source_row_.resize(order);
  std::iota(lu.source_row_.begin(), lu.source_row_.end(), size_t{0});
  for (size_t j = 0; j < order; ++j) {
    // The sizes are those of the rows before any swap, so they are looked up through source_row_.
    // Of the rows (10, 1000) and (1, 1) the second is the pivot, as 1 / 1 exceeds 10 / 1000.
    const auto merit = [&](size_t i) { return std::abs(a(i, j)) / row_size[lu.source_row_[i]]; };
    size_t pivot = j;
    for (size_t i = j + 1; i < order; ++i) {
      if (merit(i) >= merit(pivot)) pivot = i;
    }
    if (a(pivot, j) == 0.0) return std::nullopt;
    if (pivot != j) {
      // Whole rows are swapped, so the multipliers stored left of column j stay with the row they
      // belong to.
      std::swap_ranges(a.row(j).begin(), a.row(j).end(), a.row(pivot).begin());
      std::swap(lu.source_row_[j], lu.source_row_[pivot]);
      lu.permutation_sign_ = -lu.permutation_sign_;
    }
    for (size_t i = j + 1; i < order; ++i) {
      a(i, j) /= a(j, j);
      AddScaled(a.row(i).subspan(j + 1), -a(i, j), a.row(j).subspan(j + 1));
    }
  }
  // A NaN pivot passes the test against zero, and an elimination step may overflow; either shows
  // up here.
  if (!AllFinite(a.elements())) return std::nullopt;
  lu.factors_ = std::move(a);
  return lu;
}

Vector LuDecomposition::Solve(VectorView b) const {
  Vector x = Gather(b, source_row_);
  // A view of x, not a copy: both passes below read through it the elements that they have just
  // solved.
  const VectorView known = x;
  for (size_t i = 0; i < x.size(); ++i) x[i] -= Dot(factors_.row(i).first(i), known.first(i));
  for (size_t i = x.size(); i-- > 0;) {
    x[i] = (x[i] - Dot(factors_.row(i).subspan(i + 1), known.subspan(i + 1))) / factors_(i, i);
  }
  return x;
}

Matrix LuDecomposition::Solve(const Matrix& b) const { return SolveEachColumn(*this, b); }

Matrix LuDecomposition::Inverse() const { return Solve(Matrix::Identity(factors_.rows())); }

double LuDecomposition::determinant() const {
  double fraction = permutation_sign_;
  int exponent = 0;
  for (const double pivot : Diagonal(factors_)) {
    int shift = 0;
    // The running product is kept as a fraction and a power of two. Pivots of 1e200, 1e200 and
    // 1e-300 would overflow at the second if simply multiplied, though their product is 1e100.
    fraction = std::frexp(fraction * pivot, &shift);
    exponent += shift;
  }
  return std::ldexp(fraction, exponent);
}

double LuDecomposition::log_absolute_determinant() const { return SumOfLogDiagonal(factors_); }

std::optional<Matrix> InvertMatrix(const Matrix& a) {
  const std::optional<LuDecomposition> lu = LuDecomposition::Of(a);
  if (!lu) return std::nullopt;
  return lu->Inverse();
}

std::optional<Vector> SolveLinearSystem(const Matrix& a, VectorView b) {
  const std::optional<LuDecomposition> lu = LuDecomposition::Of(a);
  if (!lu) return std::nullopt;
  return lu->Solve(b);
}

double MatrixDeterminant(const Matrix& a) {
  const std::optional<LuDecomposition> lu = LuDecomposition::Of(a);
  // Any failure to factor gives 0, that of an element that is not finite included.
  return lu ? lu->determinant() : 0.0;
}

}  // namespace rorode
