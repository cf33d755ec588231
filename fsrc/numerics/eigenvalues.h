// Eigenvalues, singular values, and the functions of a matrix that stand on them.
#pragma once

#include <optional>
#include <vector>

#include "numerics/matrix.h"

namespace rorode {

struct SymmetricEigensystem {
  Vector values;   // in decreasing order
  Matrix vectors;  // row i is the unit eigenvector of value i
};
// By Jacobi rotations, which find even the small eigenvalues of a badly scaled matrix accurately.
SymmetricEigensystem EigenSymmetricJacobi(const SymmetricMatrix& a);
// The values alone, in decreasing order. Much faster for a large matrix, but only accurate relative
// to the largest.
Vector SymmetricEigenvalues(const SymmetricMatrix& a);

// The symmetric matrix with the eigenvectors of `system` and these eigenvalues.
SymmetricMatrix WithEigenvalues(const SymmetricEigensystem& system, VectorView values);

// A matrix that should be positive definite, as an information matrix should, made so where it is
// not: turned whole where none of its diagonal is positive, as a Hessian of ln L is; else rebuilt
// from its eigenvectors with the absolute values of its eigenvalues, the smallest raised to a
// hundredth of the next where it is not above 1e-10 of the largest. One that is positive definite,
// or has an element that is not finite, is returned as it is.
SymmetricMatrix MadePositiveDefinite(const SymmetricMatrix& a);

// The symmetric roots of a positive definite matrix and of its inverse.
std::optional<SymmetricMatrix> MatrixSquareRoot(const SymmetricMatrix& a);
std::optional<SymmetricMatrix> MatrixInverseSquareRoot(const SymmetricMatrix& a);

struct ComplexEigenvalue {
  double real = 0.0;
  double imaginary = 0.0;

  double modulus() const;
};
// By decreasing modulus; of a conjugate pair, the positive imaginary part comes first. Fails if the
// QR iteration does not converge.
std::optional<std::vector<ComplexEigenvalue>> EigenvaluesOfGeneralMatrix(Matrix a);

// A singular value or eigenvalue at most this share of the largest is rounding error.
inline constexpr double kNegligibleRoot = 1e-13;

// Of A = U diag(values) V'. There is a value for each column of A, in decreasing order.
struct SingularValues {
  Vector values;
  Matrix right_vectors;  // V
  size_t rank = 0;       // the values above the tolerance, and above the rounding of the largest
};
// Fails if an element is not finite.
std::optional<SingularValues> DecomposeSingularValues(const Matrix& a, double tolerance);

}  // namespace rorode
