// The operators, and the limits that each language sets on them.
#pragma once

#include <algorithm>
#include <cmath>

#include "expressions/language/outcome.h"
#include "expressions/language/syntax.h"

namespace rorode {

struct Arithmetic {
  double smallest_divisor;
  double largest_product;
  double zero_base;          // a base up to this magnitude counts as 0
  double whole_exponent;     // how near a whole number the exponent of a negative base must be
  double smallest_power;     // a power of smaller magnitude is raised to this
  double largest_power;      // a power of larger magnitude overflows
  double box_cox_logarithm;  // below this exponent the Box-Cox power is the logarithm
  bool faults_give_zero = false;
};

extern const Arithmetic kConditionArithmetic;
extern const Arithmetic kCreateArithmetic;
extern const Arithmetic kCalcArithmetic;
extern const Arithmetic kUserFunctionArithmetic;

// Two numbers that differ by no more than this are equal.
inline constexpr double kEqualityTolerance = 1e-7;

Outcome Power(double base, double exponent, const Arithmetic& limits);
// (x^lambda - 1) / lambda
Outcome BoxCoxPower(double x, double lambda, const Arithmetic& limits);

// Inlined into the loop that runs a formula, where it is most of the work.
[[gnu::always_inline]] inline Outcome Apply(Operator operation, double a, double b,
                                            const Arithmetic& limits) {
  constexpr double kFalse = 1e-15;
  const auto truth = [](bool holds) { return holds ? 1.0 : 0.0; };
  switch (operation) {
    case Operator::kAdd:
      return a + b;
    case Operator::kSubtract:
      return a - b;
    case Operator::kMultiply:
      if (std::abs(a * b) > limits.largest_product) return Fault::kOverflow;
      return a * b;
    case Operator::kDivide:
      if (std::abs(b) < limits.smallest_divisor) return Fault::kZeroDivide;
      return a / b;
    case Operator::kPercentChange:
      if (std::abs(b) < limits.smallest_divisor) return Fault::kZeroDivide;
      return (a / b - 1.0) * 100.0;
    case Operator::kPower:
      return Power(a, b, limits);
    case Operator::kBoxCox:
      return BoxCoxPower(a, b, limits);
    case Operator::kNegatedBoxCox: {
      const Outcome power = BoxCoxPower(a, b, limits);
      return power.ok() ? -power.value : power;
    }
    case Operator::kLarger:
      return std::max(a, b);
    case Operator::kSmaller:
      return std::min(a, b);
    case Operator::kGreater:
      return truth(a > b);
    case Operator::kGreaterOrEqual:
      return truth(a >= b);
    case Operator::kLess:
      return truth(a < b);
    case Operator::kLessOrEqual:
      return truth(a <= b);
    case Operator::kEqual:
      return truth(std::abs(a - b) <= kEqualityTolerance);
    case Operator::kNotEqual:
      return truth(std::abs(a - b) > kEqualityTolerance);
    case Operator::kAnd:
      return truth(std::abs(a) > kFalse && std::abs(b) > kFalse);
    case Operator::kOr:
      return truth(std::abs(a) > kFalse || std::abs(b) > kFalse);
  }
  return Fault::kBadValue;
}

}  // namespace rorode
