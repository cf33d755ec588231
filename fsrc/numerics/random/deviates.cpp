/*
 * Draws random deviates by transforming the uniforms and normals of the caller's generator. Gamma
 * draws underlie the beta, the chi-squared with many degrees of freedom and the negative binomial
 * mixture; Poisson draws serve the negative binomial too. Several methods use rejection, so the
 * number of values taken from the generator varies from call to call. Improper parameters give 0
 * or an empty optional, depending on the function.
 */
#include "numerics/random/deviates.h"

#include <algorithm>
#include <cmath>

#include "numerics/linear_algebra.h"
#include "numerics/probability/special_functions.h"

namespace rorode {
namespace {

bool IsPositive(double x) { return x > 0.0 && std::isfinite(x); }

// Marsaglia and Tsang's method (ACM TOMS 26, 2000), for a shape of 1 or more.
double DrawUnimodalGamma(RandomGenerator& random, double shape) {
  const double d = shape - 1.0 / 3.0;
  const double c = 1.0 / (3.0 * std::sqrt(d));
  while (true) {
    const double z = random.DrawStandardNormal();
    const double root = 1.0 + c * z;
    // The logarithm of v below needs a positive root.
    if (root <= 0.0) continue;
    const double v = root * root * root;
    if (std::log(random.DrawUniform()) < 0.5 * z * z + d * (1.0 - v + std::log(v))) return d * v;
  }
}

// A gamma draw of small shape can underflow where its logarithm does not.
double DrawLogGamma(RandomGenerator& random, double shape) {
  constexpr double kSmallestUniform = 1e-10;
  if (shape >= 1.0) return std::log(DrawUnimodalGamma(random, shape));
  const double log_gamma = std::log(DrawUnimodalGamma(random, shape + 1.0));
  // A gamma of shape + 1 times U^(1 / shape) has the wanted shape. With shape 0.001 and U = 0.1
  // the added term is about -2303, whose exponential is 0 in a double, though the sum here is
  // still exact enough to compare. The floor on U keeps the logarithm finite.
  return log_gamma + std::log(std::max(random.DrawUniform(), kSmallestUniform)) / shape;
}

// Starts from P(0) = exp(-mean); mean / count is the ratio P(count) / P(count - 1).
double DrawPoissonByInversion(RandomGenerator& random, double mean) {
  return InvertCountDistribution(random.DrawUniform(), std::exp(-mean),
                                 [&](double count) { return mean / count; });
}

// Hörmann's transformed rejection (Insurance: Mathematics and Economics 12, 1993).
double DrawPoissonByRejection(RandomGenerator& random, double mean) {
  const double b = 0.931 + 2.53 * std::sqrt(mean);
  const double a = -0.059 + 0.02483 * b;
  const double inverse_alpha = 1.1239 + 1.1328 / (b - 3.4);
  const double squeeze = 0.9277 - 3.6224 / (b - 2.0);
  while (true) {
    const double u = random.DrawUniform() - 0.5;
    const double v = random.DrawUniform();
    const double margin = 0.5 - std::abs(u);
    const double count = std::floor((2.0 * a / margin + b) * u + mean + 0.43);
    // Most of the work is saved here: well inside the interval a small v accepts the count without
    // any logarithm.
    if (margin >= 0.07 && v <= squeeze) return count;
    // A negative count must go before LogGamma sees it. The second test rejects early near the
    // ends of the interval, where margin is small.
    if (count < 0.0 || (margin < 0.013 && v > margin)) continue;
    const double log_probability = count * std::log(mean) - mean - LogGamma(count + 1.0);
    if (std::log(v * inverse_alpha / (a / (margin * margin) + b)) <= log_probability) return count;
  }
}

// The result has the covariance scale² · lower · lower'. Subtracting instead of adding leaves the
// distribution alone, as the normals are symmetric about 0.
Vector ShiftByScaledNormals(RandomGenerator& random, VectorView mean, const Matrix& lower,
                            double scale) {
  Vector z(mean.size());
  for (double& element : z) element = random.DrawStandardNormal();
  return mean - scale * (lower * z);
}

}  // namespace

double DrawGamma(RandomGenerator& random, double shape) {
  if (!IsPositive(shape)) return 0.0;
  return shape >= 1.0 ? DrawUnimodalGamma(random, shape) : std::exp(DrawLogGamma(random, shape));
}

double DrawBeta(RandomGenerator& random, double a, double b) {
  if (!IsPositive(a) || !IsPositive(b)) return 0.0;
  const double first = DrawLogGamma(random, a);
  const double second = DrawLogGamma(random, b);
  // This is X / (X + Y) written with logarithms, so it holds up when both gammas would underflow.
  // The test for equality also catches two logarithms of minus infinity, whose difference is not a
  // number.
  return first == second ? 0.5 : 1.0 / (1.0 + std::exp(second - first));
}

double DrawChiSquared(RandomGenerator& random, double df) {
  constexpr double kMostSquares = 30.0;
  // Only whole degrees of freedom count: 7.9 adds 7 squares, and anything below 1 gives 0. From 31
  // on, a single gamma draw of half that shape replaces the sum.
  const double whole = std::trunc(df);
  if (whole > kMostSquares) return 2.0 * DrawGamma(random, whole / 2.0);
  double sum = 0.0;
  for (int i = 0; i < whole; ++i) {
    const double z = random.DrawStandardNormal();
    sum += z * z;
  }
  return sum;
}

double DrawPoisson(RandomGenerator& random, double mean) {
  constexpr double kLargestForInversion = 30.0;
  // Beyond this the log-probability has lost more accuracy than the normal limit lacks.
  constexpr double kLargestForRejection = 1e9;
  if (!IsPositive(mean)) return 0.0;
  if (mean <= kLargestForInversion) return DrawPoissonByInversion(random, mean);
  if (mean <= kLargestForRejection) return DrawPoissonByRejection(random, mean);
  return std::round(random.DrawNormal(mean, std::sqrt(mean)));
}

// Michael, Schucany and Haas (American Statistician 30, 1976). The two roots are mean / factor and
// mean * factor.
double DrawInverseGaussian(RandomGenerator& random, double mean, double shape) {
  if (!IsPositive(mean) || !IsPositive(shape)) return 0.0;
  const double z = random.DrawStandardNormal();
  const double w = mean * z * z / (2.0 * shape);
  // For mean = shape = 1 and z = 1, w is 0.5 and factor 2.618, so the roots are 0.382 and 2.618;
  // the smaller is taken with probability 0.724. No term is subtracted, so no digits cancel.
  const double factor = 1.0 + w + std::sqrt(w * (w + 2.0));
  return random.DrawUniform() <= 1.0 / (1.0 + 1.0 / factor) ? mean / factor : mean * factor;
}

std::optional<double> DrawNegativeBinomial(RandomGenerator& random, double mean, double theta,
                                           double power) {
  // Inversion is slow for a count whose mean plus six standard deviations exceeds 100,000.
  constexpr double kDeviationsAbove = 6.0;
  constexpr double kLongestSearch = 1e5;
  // The range of power is tested in negated form so that a NaN fails as well.
  if (!IsPositive(mean) || !IsPositive(theta) || !(power >= 0.0 && power <= 2.0)) {
    return std::nullopt;
  }
  // This size makes the variance mean + mean^power / theta. With mean 4, theta 2 and power 1 it is
  // 8, and the variance is 4 + 16 / 8 = 6. An infinite size is the Poisson limit.
  const double size = theta * std::pow(mean, 2.0 - power);
  if (std::isinf(size)) return DrawPoisson(random, mean);
  const double far = mean + kDeviationsAbove * std::sqrt(mean + std::pow(mean, power) / theta);
  // The probability of a zero count, (1 + mean / size)^-size; log1p keeps its accuracy when mean /
  // size is tiny.
  const double probability = std::exp(-size * std::log1p(mean / size));
  if (!std::isnormal(probability) || far > kLongestSearch) {
    // Inversion could not start, or would take too long: draw the gamma mixture of Poisson counts.
    return DrawPoisson(random, mean / size * DrawGamma(random, size));
  }
  // A skewed count has much of its mean beyond `far`, so the search goes as far as u asks.
  return InvertCountDistribution(random.DrawUniform(), probability, [&](double count) {
    return (size + count - 1.0) / (size + mean) * mean / count;
  });
}

std::optional<size_t> DrawCategorical(RandomGenerator& random, VectorView probabilities) {
  constexpr size_t kMostCategories = 50;
  const auto is_proper = [](double p) { return p > 0.0 && p < 1.0; };
  // These checks come before the draw, so a refused call leaves the generator untouched. A
  // probability of exactly 0 or 1 is refused too.
  if (probabilities.size() > kMostCategories || std::abs(Sum(probabilities) - 1.0) > 1e-6 ||
      !std::all_of(probabilities.begin(), probabilities.end(), is_proper)) {
    return std::nullopt;
  }
  const double u = random.DrawUniform();
  double cumulative = 0.0;
  for (size_t outcome = 0; outcome < probabilities.size(); ++outcome) {
    // With probabilities 0.2, 0.5 and 0.3, u = 0.6 passes 0.2 and stops at 0.7, which is outcome
    // 1.
    cumulative += probabilities[outcome];
    if (u <= cumulative) return outcome;
  }
  return 0;
}

Vector DrawMultivariateNormal(RandomGenerator& random, VectorView mean, const Matrix& lower) {
  return ShiftByScaledNormals(random, mean, lower, 1.0);
}

// One chi-squared draw scales the whole vector, which ties the elements' extremes together. It is
// taken before the normals, and swapping the two would change the results for a given seed. A draw
// of 0 falls back to the plain normal scale.
Vector DrawMultivariateT(RandomGenerator& random, VectorView mean, const Matrix& lower, double df) {
  const double chi_squared = DrawChiSquared(random, df);
  return ShiftByScaledNormals(random, mean, lower,
                              chi_squared > 0.0 ? std::sqrt(df / chi_squared) : 1.0);
}

}  // namespace rorode
