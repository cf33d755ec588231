// Comparisons for the numerical tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "numerics/linear_algebra.h"

namespace rorode {

// Each element is within the relative tolerance of the one expected.
inline testing::AssertionResult Agree(const Vector& actual, const Vector& expected,
                                      double tolerance = 1e-13) {
  if (actual.size() != expected.size()) return testing::AssertionFailure() << "the sizes differ";
  for (size_t i = 0; i < actual.size(); ++i) {
    if (!(std::abs(actual[i] - expected[i]) <= tolerance * std::abs(expected[i]))) {
      return testing::AssertionFailure()
             << "element " << i << " is " << actual[i] << ", not " << expected[i];
    }
  }
  return testing::AssertionSuccess();
}

// The length of the difference, which is not a number if any element is not.
inline double Distance(VectorView a, VectorView b) { return Norm(a - b); }
inline double Distance(const Matrix& a, const Matrix& b) { return Norm((a - b).elements()); }

template <class Function>
Vector Map(Function function, Vector arguments) {
  for (double& argument : arguments) argument = function(argument);
  return arguments;
}

}  // namespace rorode
