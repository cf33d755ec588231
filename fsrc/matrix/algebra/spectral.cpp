/*
 * Wraps the eigenvalue and singular value routines as functions of matrices. Eigensystem serves
 * those that list the roots or vectors, or change the roots and rebuild the matrix around the same
 * vectors. The two square roots call routines of their own, and LagPolynomialZeros goes through
 * ComplexEigenvalues. Where a routine can come back with nothing, that is turned into a fault
 * here.
 */
#include "matrix/algebra/spectral.h"

#include <algorithm>
#include <cmath>

#include "matrix/algebra/inverses.h"
#include "matrix/fault.h"
#include "numerics/eigenvalues.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode::matrix {
namespace {

SymmetricEigensystem Eigensystem(const Matrix& symmetric) {
  return EigenSymmetricJacobi(SymmetricMatrix::FromLowerTriangle(symmetric));
}

}  // namespace

Vector Eigenvalues(const Matrix& symmetric) { return Eigensystem(symmetric).values; }

// The eigensystem holds a vector in each row, so it is transposed to give columns.
Matrix Eigenvectors(const Matrix& symmetric) { return Transpose(Eigensystem(symmetric).vectors); }

Matrix MapEigenvalues(const Matrix& symmetric, const std::function<double(double)>& f) {
  SymmetricEigensystem system = Eigensystem(symmetric);
  // f is given each root as it is, zero or negative ones included, so it must cope with them.
  std::ranges::transform(system.values, system.values.begin(), f);
  return WithEigenvalues(system, system.values).ToFull();
}

Matrix SquareRoot(const Matrix& symmetric) {
  const auto root = MatrixSquareRoot(SymmetricMatrix::FromLowerTriangle(symmetric));
  Require(root.has_value(), Message::MatrixNonpositiveRoot);
  return root->ToFull();
}

Matrix InverseSquareRoot(const Matrix& symmetric, Message if_not_definite) {
  const auto root = MatrixInverseSquareRoot(SymmetricMatrix::FromLowerTriangle(symmetric));
  Require(root.has_value(), if_not_definite);
  return root->ToFull();
}

Matrix MoorePenroseInverse(const Matrix& symmetric) {
  SymmetricEigensystem system = Eigensystem(symmetric);
  // The limit is relative to the largest root, whatever its sign. Roots 4 and 0 become 0.25 and 0.
  // If all are zero the limit is zero as well, and the strict comparison still avoids dividing by
  // zero.
  const double negligible = kNegligibleRoot * LargestMagnitude(system.values);
  for (double& root : system.values) root = std::abs(root) > negligible ? 1 / root : 0;
  return WithEigenvalues(system, system.values).ToFull();
}

Matrix ComplexEigenvalues(const Matrix& square) {
  const auto roots = EigenvaluesOfGeneralMatrix(square);
  Require(roots.has_value(), Message::ComplexRootsNotComputed);
  Matrix parts(roots->size(), 2);
  for (size_t i = 0; i < roots->size(); ++i) {
    parts(i, 0) = (*roots)[i].real;
    parts(i, 1) = (*roots)[i].imaginary;
  }
  return parts;
}

// They are the reciprocals of the eigenvalues of the companion matrix.
Matrix LagPolynomialZeros(VectorView a) {
  constexpr double kSmallestSquaredModulus = 1e-7;
  RequireRoom(a.size(), a.size());
  Matrix companion(a.size(), a.size());
  std::ranges::copy(a, companion.row(0).begin());
  // The coefficients fill the first row and ones lie just below the diagonal.
  for (size_t i = 1; i < a.size(); ++i) companion(i, i - 1) = 1;
  Matrix zeros = ComplexEigenvalues(companion);
  for (size_t i = 0; i < zeros.rows(); ++i) {
    const double squared_modulus = SumOfSquares(zeros.row(i));
    if (squared_modulus <= kSmallestSquaredModulus) continue;
    // 1 / (x + iy) is (x - iy) / (x² + y²). For a = {0.5} the root 0.5 becomes 0.5 / 0.25 = 2, and
    // 1 - 0.5 * 2 is 0. A root too close to zero to be inverted is left as it came. Subtracting
    // from 0 keeps a real zero from showing an imaginary part of -0.
    zeros(i, 0) /= squared_modulus;
    zeros(i, 1) = 0 - zeros(i, 1) / squared_modulus;
  }
  return zeros;
}

SingularValues DecomposeColumns(const Matrix& a, double tolerance) {
  std::optional<SingularValues> decomposition = DecomposeSingularValues(a, tolerance);
  Require(decomposition.has_value(), Message::ComplexRootsNotComputed);
  return std::move(*decomposition);
}

}  // namespace rorode::matrix
