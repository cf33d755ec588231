/*
 * Inverts and factors square matrices, turning a failure into the Fault message its caller chose.
 * Symmetric work goes through a Cholesky factorisation of the lower triangle, rescaled first when
 * the units are tiny, and general work through RegularInverse. MomentInverse tries the first and
 * falls back on the second. GeneralisedInverse handles a singular matrix by inverting a regular
 * part of it that FindPivots selects.
 */
#include "matrix/algebra/inverses.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "matrix/fault.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/singularity.h"

namespace rorode::matrix {
namespace {

// An element that elimination has shrunk to this share of its terms is rounding error.
constexpr double kNegligibleShare = 1e-11;

// The Cholesky factorisation refuses pivots below 1e-60 whatever the units. A matrix whose diagonal
// is all below 2^-100 is factored as 4^k A instead, which changes no digit. The result is k.
int TinyUnitsExponent(const SymmetricMatrix& a) {
  constexpr double kSmallestPlain = 0x1p-100;
  double largest = 0.0;
  for (size_t i = 0; i < a.order(); ++i) largest = std::max(largest, std::abs(a(i, i)));
  // A zero diagonal has no usable exponent and is left alone, as is one with an infinite element.
  if (largest == 0.0 || !(largest < kSmallestPlain)) return 0;
  // For a largest element of 2^-120, k is 60 and 4^60 brings it to 1. For 2^-121 the division
  // drops the remainder, k is again 60 and the element becomes 1/2.
  return -std::ilogb(largest) / 2;
}

std::optional<Matrix> CholeskyInverse(const Matrix& a) {
  const SymmetricMatrix lower = SymmetricMatrix::FromLowerTriangle(a);
  const double scale = std::ldexp(1.0, 2 * TinyUnitsExponent(lower));
  const auto inverse = InvertSymmetricMatrix(scale * lower, kSingularTolerance);
  if (!inverse) return std::nullopt;
  // The inverse of sA is the inverse of A divided by s, so multiplying by the same s restores the
  // units.
  return scale * inverse->ToFull();
}

// Entries at the same position belong together: one pivot's row and its column.
struct Pivots {
  std::vector<size_t> rows;
  std::vector<size_t> columns;
};

// Eliminates column by column, on the diagonal where it can, to find a largest regular submatrix.
Pivots FindPivots(Matrix a) {
  const size_t order = a.rows();
  // Holds, for each element, the sum of the absolute values of the terms that went into it.
  // Measuring against it makes the test for zero independent of the units of rows and columns.
  Matrix terms = a;
  for (double& term : terms.elements()) term = std::abs(term);
  std::vector<bool> taken(order);
  Pivots pivots;
  for (size_t j = 0; j < order; ++j) {
    const auto can_pivot = [&](size_t i) {
      return !taken[i] && std::abs(a(i, j)) > kNegligibleShare * terms(i, j);
    };
    // Preferring the diagonal tends to pick the same rows as columns. Otherwise the search starts
    // over from the first row.
    size_t pivot = can_pivot(j) ? j : 0;
    while (pivot < order && !can_pivot(pivot)) ++pivot;
    // No free row has anything left in this column, so it depends on earlier columns and is passed
    // over.
    if (pivot == order) continue;
    taken[pivot] = true;
    pivots.rows.push_back(pivot);
    pivots.columns.push_back(j);
    for (size_t i = 0; i < order; ++i) {
      // Also skips the pivot row itself, which was marked above and must stay unchanged while it
      // is subtracted from the others.
      if (taken[i]) continue;
      const double multiple = a(i, j) / a(pivot, j);
      AddScaled(a.row(i), -multiple, a.row(pivot));
      AddScaled(terms.row(i), std::abs(multiple), terms.row(pivot));
    }
  }
  return pivots;
}

}  // namespace

Matrix Inverse(const Matrix& a, Message if_singular) {
  std::optional<Matrix> inverse = RegularInverse(a);
  Require(inverse.has_value(), if_singular);
  return std::move(*inverse);
}

Matrix LowerFactor(const Matrix& a, Message if_not_definite) {
  const SymmetricMatrix lower = SymmetricMatrix::FromLowerTriangle(a);
  const int exponent = TinyUnitsExponent(lower);
  const std::optional<Matrix> factor = FactorSymmetricMatrix(std::ldexp(1.0, 2 * exponent) * lower);
  Require(factor.has_value(), if_not_definite);
  // The factor of 4^k A is 2^k L, so only half the exponent is undone here.
  return std::ldexp(1.0, -exponent) * *factor;
}

Matrix DefiniteInverse(const Matrix& a, Message if_not_definite) {
  std::optional<Matrix> inverse = CholeskyInverse(a);
  Require(inverse.has_value(), if_not_definite);
  return std::move(*inverse);
}

Matrix MomentInverse(const Matrix& a, Message if_singular) {
  // The comparison is exact. A symmetric matrix that is not positive definite has no Cholesky
  // factor and still gets its inverse from the general method.
  std::optional<Matrix> inverse = a == Transpose(a) ? CholeskyInverse(a) : std::nullopt;
  return inverse ? std::move(*inverse) : Inverse(a, if_singular);
}

Matrix GeneralisedInverse(const Matrix& a) {
  if (std::optional<Matrix> inverse = RegularInverse(a)) return std::move(*inverse);
  const Pivots pivots = FindPivots(a);
  const std::optional<Matrix> part = InvertMatrix(SubMatrix(a, pivots.rows, pivots.columns));
  Require(part.has_value(), Message::MatrixInverseSingular);
  Matrix inverse(a.rows(), a.rows());
  for (size_t i = 0; i < part->rows(); ++i) {
    for (size_t j = 0; j < part->rows(); ++j) {
      // Rows and columns trade places, as in any inverse. For rows (1, 2) and (2, 4) the only
      // pivot is the 1, so the result has 1 at (0, 0) and zeros elsewhere, and AGA gives back A.
      inverse(pivots.columns[i], pivots.rows[j]) = (*part)(i, j);
    }
  }
  return inverse;
}

}  // namespace rorode::matrix
