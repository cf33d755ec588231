// Horner's rule.
#pragma once

#include <array>
#include <cstddef>

namespace rorode {

// c[0] + c[1] x + c[2] x² + ..., for a number or for lanes of them (numerics/lanes.h).
template <std::size_t kTerms, class Number>
constexpr Number EvaluatePolynomial(const std::array<double, kTerms>& c, Number x) {
  Number value{};
  value += c[kTerms - 1];
#pragma GCC unroll 16
  for (std::size_t i = 2; i <= kTerms; ++i) value = value * x + c[kTerms - i];
  return value;
}

}  // namespace rorode
