// Cholesky and LU factorisations, with the solves, inverses and determinants that come of them.
// A matrix that cannot be factored gives nullopt; the caller words the message.
#pragma once

#include <optional>
#include <vector>

#include "numerics/matrix.h"

namespace rorode {

// A = LL' for a positive definite A.
class Cholesky {
 public:
  // Fails on a pivot that is not finite, is below 1e-60, or is at most `tolerance` times its own
  // diagonal element. That ratio is 1 - R² of the column on those before it, whatever the units.
  static std::optional<Cholesky> Of(const SymmetricMatrix& a, double tolerance = 0.0);

  // L, with zeros above the diagonal.
  const Matrix& lower() const { return lower_; }
  double log_determinant() const;

  Vector Solve(VectorView b) const;       // A⁻¹b
  Matrix Solve(const Matrix& b) const;    // A⁻¹B
  Vector SolveLower(VectorView b) const;  // L⁻¹b
  Vector SolveUpper(Vector b) const;      // L'⁻¹b
  SymmetricMatrix Inverse() const;

 private:
  explicit Cholesky(Matrix lower) : lower_(std::move(lower)) {}

  Matrix lower_;
};

// The tolerance below which a matrix of cross products is singular but for rounding.
inline constexpr double kSingularTolerance = 1e-13;

// The lower-triangular Cholesky factor. The pivots of LDL' are the squares of its diagonal.
std::optional<Matrix> FactorSymmetricMatrix(const SymmetricMatrix& a);

// The inverse of a positive definite matrix. For the log-determinant as well, use Cholesky.
std::optional<SymmetricMatrix> InvertSymmetricMatrix(const SymmetricMatrix& a,
                                                     double tolerance = 0.0);

// The determinant that belongs to a log-determinant, kept within e^-300 and e^300.
double BoundedDeterminant(double log_determinant);

// What stands in for a covariance matrix that could not be computed: 1e6 times the identity.
SymmetricMatrix DiffuseCovariance(size_t order);

// The inverse of a lower-triangular matrix whose diagonal has no zero.
Matrix InvertLowerTriangular(const Matrix& lower);

// The slopes of a function in the elements of a positive definite A, from its slopes in the lower
// triangle of A's Cholesky factor L: L^-T Phi(L' dL) L^-1 made symmetric, Phi taking the lower
// triangle with its diagonal halved (Murray 2016). Element (i, j) of the result is the slope in
// A(i, j) with A(j, i) held apart, so that a change dA moves the function by the sum over all i, j.
SymmetricMatrix CholeskyAdjoint(const Matrix& factor, const SymmetricMatrix& factor_slopes);

// PA = LU for a square A, by partial pivoting on rows scaled to a largest element of 1.
class LuDecomposition {
 public:
  // Fails on a zero row, a zero pivot or an element that is not finite.
  static std::optional<LuDecomposition> Of(Matrix a);

  Vector Solve(VectorView b) const;
  Matrix Solve(const Matrix& b) const;
  Matrix Inverse() const;
  // No partial product overflows, so this is infinite only if the determinant is out of range.
  double determinant() const;
  double log_absolute_determinant() const;

 private:
  LuDecomposition() = default;

  Matrix factors_;  // U, and below its diagonal the L that has a unit diagonal
  std::vector<size_t> source_row_;
  double permutation_sign_ = 1.0;
};

std::optional<Matrix> InvertMatrix(const Matrix& a);
std::optional<Vector> SolveLinearSystem(const Matrix& a, VectorView b);
// 0 for a singular matrix.
double MatrixDeterminant(const Matrix& a);

}  // namespace rorode
