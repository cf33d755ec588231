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

Outcome RaiseToPower(double base, double exponent, const Arithmetic& limits);
// (x^lambda - 1) / lambda
Outcome BoxCoxPower(double x, double lambda, const Arithmetic& limits);

// Inlined into the loop that runs a formula, where it is most of the work.
[[gnu::always_inline]] inline Outcome Apply(Operator operation, double a, double b,
                                            const Arithmetic& limits) {
  constexpr double kFalse = 1e-15;
  const auto truth = [](bool holds) { return holds ? 1.0 : 0.0; };
  switch (operation) {
    case Operator::Add:
      return a + b;
    case Operator::Subtract:
      return a - b;
    case Operator::Multiply:
      if (std::abs(a * b) > limits.largest_product) return Fault::Overflow;
      return a * b;
    case Operator::Divide:
      if (std::abs(b) < limits.smallest_divisor) return Fault::ZeroDivide;
      return a / b;
    case Operator::PercentChange:
      if (std::abs(b) < limits.smallest_divisor) return Fault::ZeroDivide;
      return (a / b - 1.0) * 100.0;
    case Operator::Power:
      return RaiseToPower(a, b, limits);
    case Operator::BoxCox:
      return BoxCoxPower(a, b, limits);
    case Operator::NegatedBoxCox: {
      const Outcome power = BoxCoxPower(a, b, limits);
      return power.ok() ? -power.value : power;
    }
    case Operator::Larger:
      return std::max(a, b);
    case Operator::Smaller:
      return std::min(a, b);
    case Operator::Greater:
      return truth(a > b);
    case Operator::GreaterOrEqual:
      return truth(a >= b);
    case Operator::Less:
      return truth(a < b);
    case Operator::LessOrEqual:
      return truth(a <= b);
    case Operator::Equal:
      return truth(std::abs(a - b) <= kEqualityTolerance);
    case Operator::NotEqual:
      return truth(std::abs(a - b) > kEqualityTolerance);
    case Operator::And:
      return truth(std::abs(a) > kFalse && std::abs(b) > kFalse);
    case Operator::Or:
      return truth(std::abs(a) > kFalse || std::abs(b) > kFalse);
  }
  return Fault::BadValue;
}

}  // namespace rorode
