/*
 * Gives the test statistics their p-values from the distributions of the numerics library, and
 * forms an F statistic from two sums of squares.
 */
#include "estimation/results/test_result.h"

#include <algorithm>

#include "numerics/probability/distributions.h"

namespace rorode {

double ChiSquaredTest::p_value() const { return ChiSquaredPValue(degrees, statistic); }

FTest FTest::OfSumsOfSquares(double restricted, double unrestricted, std::size_t restrictions,
                             std::size_t residual_degrees) {
  FTest test{0, restrictions, residual_degrees};
  // Otherwise the statistic stays 0, which avoids dividing by zero.
  if (unrestricted > 0 && restrictions > 0) {
    // Rounding can leave the restricted sum slightly the smaller; the statistic is then 0, not
    // negative. Sums of 12 and 10 with 2 restrictions and 20 degrees give (2 / 2) / (10 / 20) = 2.
    const double increase = std::max(restricted - unrestricted, 0.0);
    test.statistic = (increase / restrictions) / (unrestricted / residual_degrees);
  }
  return test;
}

double FTest::p_value() const { return FPValue(statistic, numerator_degrees, denominator_degrees); }

}  // namespace rorode
