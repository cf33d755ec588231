// Draws from distributions other than the uniform and the normal.
#pragma once

#include <optional>

#include "numerics/matrix.h"
#include "numerics/random/generator.h"

namespace rorode {

// Each of these is 0 unless its parameters are positive.
double DrawGamma(RandomGenerator& random, double shape);
double DrawBeta(RandomGenerator& random, double a, double b);
// Uses the whole part of df.
double DrawChiSquared(RandomGenerator& random, double df);
double DrawPoisson(RandomGenerator& random, double mean);
double DrawInverseGaussian(RandomGenerator& random, double mean, double shape);

// The least count whose distribution function reaches u, where ratio(k) is P(k) / P(k - 1). The
// search ends early only where what is left of the tail is lost in the rounding of the sum.
template <class Ratio>
double InvertCountDistribution(double u, double probability_of_zero, Ratio ratio) {
  double count = 0.0;
  double term = probability_of_zero;
  for (double total = term; u > total; total += term) {
    term *= ratio(count + 1.0);
    if (!(total + term > total)) break;
    ++count;
  }
  return count;
}

// A count with the variance mean + mean^power / theta. Needs mean > 0, theta > 0, 0 <= power <= 2.
std::optional<double> DrawNegativeBinomial(RandomGenerator& random, double mean, double theta,
                                           double power = 2.0);

// An outcome from 0 on. Needs at most 50 probabilities, each inside (0, 1), that add to 1.
std::optional<size_t> DrawCategorical(RandomGenerator& random, VectorView probabilities);

// `lower` is the Cholesky factor of the covariance matrix (for t, of the scale matrix).
Vector DrawMultivariateNormal(RandomGenerator& random, VectorView mean, const Matrix& lower);
Vector DrawMultivariateT(RandomGenerator& random, VectorView mean, const Matrix& lower, double df);

}  // namespace rorode
