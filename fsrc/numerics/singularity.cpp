#include "numerics/singularity.h"

#include <cmath>

#include "numerics/eigenvalues.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Each diagonal element of AA⁻¹ is a sum that comes to 1. When its terms are this large, no digit
// of it is left. The terms are the same however the rows and columns of A are scaled.
constexpr double kTotalCancellation = 1e14;

bool IsRoundingNoise(const Matrix& a, const Matrix& inverse) {
  for (size_t i = 0; i < a.rows(); ++i) {
    double terms = 0;
    for (size_t j = 0; j < a.rows(); ++j) terms += std::abs(a(i, j) * inverse(j, i));
    if (!(terms < kTotalCancellation)) return true;
  }
  return false;
}

// None if an element is not finite.
Vector NonzeroSingularValues(const Matrix& a) {
  SingularValues s = DecomposeSingularValues(a.rows() < a.columns() ? Transpose(a) : a, 0.0)
                         .value_or(SingularValues());
  s.values.resize(s.rank);
  return s.values;
}

// The rows and then the columns scaled to unit length, so that a rank does not depend on their
// units: a moment matrix of a variable in dollars and one in shares has full rank.
Matrix Equilibrated(Matrix a) {
  for (size_t i = 0; i < a.rows(); ++i) {
    const double length = Norm(a.row(i));
    if (length > 0.0) {
      for (double& element : a.row(i)) element /= length;
    }
  }
  for (size_t j = 0; j < a.columns(); ++j) {
    const double length = Norm(a.column(j));
    if (length > 0.0) SetColumn(a, j, a.column(j) / length);
  }
  return a;
}

}  // namespace

std::optional<Matrix> RegularInverse(const Matrix& a) {
  std::optional<Matrix> inverse = InvertMatrix(a);
  if (!inverse || IsRoundingNoise(a, *inverse)) return std::nullopt;
  return inverse;
}

size_t Rank(const Matrix& a) { return NonzeroSingularValues(Equilibrated(a)).size(); }

double Determinant(const Matrix& a) { return RegularInverse(a) ? MatrixDeterminant(a) : 0.0; }

double LogDeterminant(const Matrix& square) {
  if (RegularInverse(square)) return LuDecomposition::Of(square)->log_absolute_determinant();
  double sum = 0;
  for (const double value : NonzeroSingularValues(square)) sum += std::log(value);
  return sum;
}

}  // namespace rorode
