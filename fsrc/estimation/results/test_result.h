// A test statistic with its degrees of freedom, as the results boxes show it.
#pragma once

#include <cstddef>

namespace rorode {

struct ChiSquaredTest {
  double statistic = 0;
  std::size_t degrees = 0;

  double p_value() const;
};

struct FTest {
  double statistic = 0;
  std::size_t numerator_degrees = 0;
  std::size_t denominator_degrees = 0;

  // The test of the restrictions that raise a sum of squares from `unrestricted` to `restricted`.
  static FTest OfSumsOfSquares(double restricted, double unrestricted, std::size_t restrictions,
                               std::size_t residual_degrees);

  double p_value() const;
};

}  // namespace rorode
