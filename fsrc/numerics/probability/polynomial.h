// Horner's rule.
#pragma once

#include <array>
#include <cstddef>

namespace rorode {

// c[0] + c[1] x + c[2] x² + ...
template <std::size_t kTerms>
constexpr double EvaluatePolynomial(const std::array<double, kTerms>& c, double x) {
  double value = c[kTerms - 1];
#pragma GCC unroll 16
  for (std::size_t i = 2; i <= kTerms; ++i) value = value * x + c[kTerms - i];
  return value;
}

}  // namespace rorode
