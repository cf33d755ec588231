/*
 * Sets the numeric limits of four kinds of formula and raises numbers to powers within them.
 * Apply, in the header, sends Power to RaiseToPower and the two Box-Cox operators to BoxCoxPower,
 * which calls RaiseToPower in turn unless the exponent is near enough to 0 for the logarithm. Both
 * return a fault in place of a value where a limit is broken.
 */
#include "expressions/language/arithmetic.h"

#include <limits>

namespace rorode {
namespace {

constexpr double kUnlimited = std::numeric_limits<double>::infinity();

}  // namespace

// No magnitude exceeds an infinite limit, so an infinite product or power passes on as a value. A
// Box-Cox threshold of 0 catches no exponent, so exponent 0 is a fault here, not a logarithm.
const Arithmetic kConditionArithmetic{.smallest_divisor = 1e-15,
                                      .largest_product = kUnlimited,
                                      .zero_base = 1e-15,
                                      .whole_exponent = 1e-15,
                                      .smallest_power = 0.0,
                                      .largest_power = kUnlimited,
                                      .box_cox_logarithm = 0.0,
                                      .faults_give_zero = true};

// A power overflows where a product does; one too small to hold is 0. The value that a statement
// stores is bounded apart from this.
const Arithmetic kCreateArithmetic{.smallest_divisor = 1e-20,
                                   .largest_product = std::exp(300.0),
                                   .zero_base = 1e-15,
                                   .whole_exponent = 1e-6,
                                   .smallest_power = 0.0,
                                   .largest_power = std::exp(300.0),
                                   .box_cox_logarithm = 1e-8};

const Arithmetic kCalcArithmetic{.smallest_divisor = 1e-20,
                                 .largest_product = std::exp(600.0),
                                 .zero_base = 0.0,
                                 .whole_exponent = 1e-6,
                                 .smallest_power = 0.0,
                                 .largest_power = std::exp(600.0),
                                 .box_cox_logarithm = 1e-10};

// With whole_exponent at 0, a negative base needs an exponent that is exactly whole.
const Arithmetic kUserFunctionArithmetic{.smallest_divisor = 1e-290,
                                         .largest_product = std::exp(680.0),
                                         .zero_base = 1e-100,
                                         .whole_exponent = 0.0,
                                         .smallest_power = 0.0,
                                         .largest_power = std::exp(680.0),
                                         .box_cox_logarithm = 0.0};

Outcome RaiseToPower(double base, double exponent, const Arithmetic& limits) {
  if (std::abs(base) <= limits.zero_base) {
    if (exponent < 0.0) return Fault::ZeroDivide;
    return exponent == 0.0 ? 1.0 : 0.0;
  }
  // std::pow gives NaN for a negative base unless the exponent is exactly whole, so a near one is
  // rounded first. Under kCreateArithmetic, -2 to the power 3.0000001 is taken as -2 cubed, -8,
  // while 3.1 is a fault.
  if (base < 0.0 && exponent != 2.0) {
    const double whole = std::round(exponent);
    if (std::abs(exponent - whole) > limits.whole_exponent) {
      return Fault::FractionalPowerOfNegative;
    }
    exponent = whole;
  }
  const double power = exponent == 2.0 ? base * base : std::pow(base, exponent);
  if (std::abs(power) > limits.largest_power) return Fault::Overflow;
  return std::copysign(std::max(std::abs(power), limits.smallest_power), power);
}

Outcome BoxCoxPower(double x, double lambda, const Arithmetic& limits) {
  if (std::abs(lambda) < limits.box_cox_logarithm) {
    if (x <= 0.0) return Fault::BoxCoxDomain;
    return std::log(x);
  }
  if (lambda == 0.0) return Fault::BoxCoxDomain;
  const Outcome power = RaiseToPower(x, lambda, limits);
  if (!power.ok()) return power;
  // Where x^lambda is near 1, subtracting 1 from it would lose most of the digits.
  constexpr double kNearOne = 1e-3;
  // With x = e and lambda = 1e-6, x^lambda is about 1.000001 and expm1 gives about 1.0000005. The
  // test on x keeps the logarithm defined.
  if (x > 0.0 && std::abs(power.value - 1.0) < kNearOne) {
    return std::expm1(lambda * std::log(x)) / lambda;
  }
  return (power.value - 1.0) / lambda;
}

}  // namespace rorode
