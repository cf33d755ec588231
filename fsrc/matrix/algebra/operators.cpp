/*
 * Carries out the operators of matrix expressions, choosing the meaning of each from the shapes of
 * its operands. Add, Multiply and the power operators give a 1 x 1 matrix the role of a scalar,
 * while the brackets treat vectors and square matrices differently. Powers of a whole matrix go
 * through MatrixPower, which multiplies repeatedly for whole exponents and works on eigenvalues
 * for others. Powers of elements and of eigenvalues share SafePower, with the caller supplying the
 * messages. Unsuitable shapes or values throw a Fault.
 */
#include "matrix/algebra/operators.h"

#include <cmath>
#include <string_view>

#include "matrix/algebra/inverses.h"
#include "matrix/algebra/shapes.h"
#include "matrix/algebra/spectral.h"
#include "matrix/fault.h"
#include "numerics/eigenvalues.h"
#include "numerics/linear_algebra.h"

namespace rorode::matrix {
namespace {

// Also bounds the work of WholePower, which multiplies at most nine times.
constexpr double kLargestMatrixPower = 10;
// An exponent such as 2.00000005 counts as whole and so avoids the eigenvalues.
constexpr double kWholePowerTolerance = 1e-7;
constexpr double kSmallestScalarDivisor = 1e-15;

struct PowerFault {
  Message message;
  std::string_view text;
};
// Lets SafePower report the same failure differently for eigenvalues and for elements.
struct PowerFaults {
  PowerFault negative_base;
  PowerFault overflow;
};

// x^p, with 0^p = 0 for every p but 0. Only a power beyond the range of a double overflows.
double SafePower(double x, double p, const PowerFaults& faults) {
  constexpr double kZeroPower = 1e-9;
  // Must precede the test of x, so that 0^0 is 1. After it, 0 to a negative power gives 0 and not
  // infinity.
  if (std::abs(p) < kZeroPower) return 1;
  if (x == 0) return 0;
  // A negative base is fine with a whole power: (-2)^3 is -8, but (-2)^0.5 has no real value.
  if (x < 0 && p != std::trunc(p)) {
    throw Fault(faults.negative_base.message, faults.negative_base.text);
  }
  const double power = std::pow(x, p);
  if (!std::isfinite(power)) throw Fault(faults.overflow.message, faults.overflow.text);
  return power;
}

// Of the symmetric part. A root that is below 0 by rounding error alone counts as 0.
Matrix FractionalPower(const Matrix& a, double p) {
  const PowerFaults faults{
      {Message::MatrixRootPowerUndefined, "Raising negative root to noninteger power."},
      {Message::MatrixRootPowerOverflow, "Raising large root to power causes overflow."}};
  const double negligible = kNegligibleRoot * LargestMagnitude(Eigenvalues(a));
  return MapEigenvalues(a, [&](double root) {
    // Without this, SafePower would refuse a root that is negative by rounding alone. It applies
    // to positive powers only, since a negative power needs every root above 0.
    if (p > 0 && root < 0 && root >= -negligible) return 0.0;
    Require(p > 0 || root > 0, Message::MatrixNegativePowerNotDefinite,
            "Cannot raise non PD matrix to negative power");
    return SafePower(root, p, faults);
  });
}

Matrix WholePower(const Matrix& a, long k) {
  // Comes before the inverse, so even a singular matrix to the power 0 gives the identity.
  if (k == 0) return Matrix::Identity(a.rows());
  // Inverts once and multiplies afterwards: A^-3 takes one inverse and two products.
  const Matrix factor = k < 0 ? Inverse(a, Message::MatrixInverseSingular) : a;
  Matrix product = factor;
  for (long i = 1; i < std::abs(k); ++i) product = product * factor;
  return product;
}

Matrix MatrixPower(const Matrix& a, double p) {
  Require(a.is_square(), Message::MatrixPowerNotSquare, "In MATRIX ^ power, MATRIX is not square.");
  // The limit holds for 1 x 1 matrices as well, and a NaN exponent fails it.
  Require(std::abs(p) <= kLargestMatrixPower, Message::MatrixPowerTooLarge,
          "Matrix^power. Exponent is too large, > 10.");
  const bool whole = std::abs(p - std::trunc(p)) < kWholePowerTolerance;
  return whole ? WholePower(a, WholeNumber(p)) : FractionalPower(a, p);
}

Matrix Spread(const Matrix& a, const Matrix& shape) {
  return IsScalar(a) ? Matrix(shape.rows(), shape.columns(), a(0, 0)) : a;
}

Matrix DiagonalOfBracketedVector(const Matrix& v) {
  // Checked before the diagonal matrix is made, as its size grows with the square of the length.
  Require(v.size() <= kLargestBracketedVector, Message::MatrixDiagonalTooLarge);
  return FullDiagonal(v.elements());
}

}  // namespace

Matrix Add(Matrix a, Matrix b) {
  // Each operand is spread to the other's shape, so the scalar may be on either side. Two scalars
  // stay 1 x 1, and any other difference in shape is refused below.
  a = Spread(a, b);
  b = Spread(b, a);
  Require(SameShape(a, b), Message::MatrixSumMismatch);
  return std::move(a += b);
}

Matrix Multiply(const Matrix& a, const Matrix& b) {
  // Scalars are handled before the conformity check, which a 1 x 1 and a 3 x 2 matrix would fail.
  if (IsScalar(a)) return a(0, 0) * b;
  if (IsScalar(b)) return b(0, 0) * a;
  Require(a.columns() == b.rows(), Message::MatrixProductMismatch);
  RequireRoom(a.rows(), b.columns());
  return a * b;
}

Matrix MultiplyElements(Matrix a, const Matrix& b) {
  Require(SameShape(a, b), Message::MatrixProductMismatch);
  return Matrix(a.rows(), a.columns(), ElementProduct(a.elements(), b.elements()));
}

Matrix Power(const Matrix& base, const Matrix& power) {
  // The shape of the exponent decides: a scalar raises the matrix as a whole, while a matrix works
  // by element, so 2 to the power (1, 2, 3) gives (2, 4, 8).
  return IsScalar(power) ? MatrixPower(base, power(0, 0)) : PowerOfElements(base, power);
}

Matrix PowerOfElements(const Matrix& base, const Matrix& power) {
  // Two scalars take the route of whole matrices, with its limit on the exponent. From here on at
  // most one operand is a scalar.
  if (IsScalar(base) && IsScalar(power)) return MatrixPower(base, power(0, 0));
  Matrix result = Spread(base, power);
  const Matrix powers = Spread(power, result);
  Require(SameShape(result, powers), Message::MatrixPowerDimensions,
          "MATRIX^matrix power. Not same dimensions.");
  const PowerFaults faults{
      {Message::MatrixElementPowerUndefined, "Raising negative value to noninteger power."},
      {Message::MatrixElementPowerOverflow, "Raising large value to power causes overflow."}};
  for (size_t i = 0; i < result.size(); ++i) {
    result.elements()[i] = SafePower(result.elements()[i], powers.elements()[i], faults);
  }
  return result;
}

Matrix Reciprocal(double scalar) {
  Require(std::abs(scalar) >= kSmallestScalarDivisor, Message::MatrixReciprocalOfZero);
  return OneByOne(1 / scalar);
}

Matrix InverseOfSquare(const Matrix& a) {
  Require(a.is_square(), Message::MatrixInverseNotSquare);
  return MomentInverse(a, Message::MatrixInverseSingular);
}

Matrix ReciprocalsOfElements(Matrix a) {
  for (double& element : a.elements()) {
    // Elements too small to divide by keep their value and are not set to 0: 1e-12 stays 1e-12.
    if (std::abs(element) > kSmallestDivisor) element = 1 / element;
  }
  return a;
}

Matrix InSquareBrackets(const Matrix& a) {
  // A vector is only laid out on a diagonal here, not inverted, unlike in InAngleBrackets.
  if (IsVector(a)) return DiagonalOfBracketedVector(a);
  Require(a.is_square(), Message::MatrixInverseNotSquare);
  return GeneralisedInverse(a);
}

Matrix InAngleBrackets(const Matrix& a) {
  if (!IsVector(a)) return InverseOfSquare(a);
  Matrix diagonal = DiagonalOfBracketedVector(a);
  for (size_t i = 0; i < diagonal.rows(); ++i) {
    // Stops at the first element too small to divide by, where ReciprocalsOfElements would pass
    // over it. The zeros off the diagonal are not touched.
    Require(std::abs(diagonal(i, i)) >= kSmallestDivisor, Message::MatrixZeroOnDiagonal);
    diagonal(i, i) = 1 / diagonal(i, i);
  }
  return diagonal;
}

}  // namespace rorode::matrix
