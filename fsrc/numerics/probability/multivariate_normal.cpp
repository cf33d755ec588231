/*
 * Evaluates the density of a normal vector with mean 0, and simulates its probabilities over
 * rectangles and orthants. A simulator pairs the triangular factor L of the covariance matrix with
 * a table of uniforms, and turns each row of the table into shocks e, one variable at a time,
 * because the limits of each shock depend on the earlier ones. Its methods change neither factor
 * nor table, so repeated calls reuse the same draws. The orthant methods add a backward pass over
 * the bounds, ratios and shocks that the forward pass has stored.
 */
#include "numerics/probability/multivariate_normal.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"
#include "numerics/random/halton.h"

namespace rorode {
namespace {

// The generator is taken by value, so the caller's does not advance, and the same arguments give
// the same table.
Matrix UniformsFor(size_t draws, size_t dimensions, RandomGenerator random) {
  Matrix uniforms(draws, dimensions);
  for (size_t r = 0; r < draws; ++r) {
    const std::int64_t index = kHaltonBurnIn + 1 + static_cast<std::int64_t>(r);
    for (size_t i = 0; i < dimensions; ++i) {
      // The choice is made for the whole table: with more dimensions than primes, every column
      // comes from the generator, not just those in excess.
      uniforms(r, i) = dimensions <= kHaltonPrimes.size() ? *RadicalInverse(index, kHaltonPrimes[i])
                                                          : random.DrawUniform();
    }
  }
  return uniforms;
}

}  // namespace

std::optional<MultivariateNormalPoint> MultivariateNormalDensity(
    VectorView x, const SymmetricMatrix& covariance) {
  const std::optional<Cholesky> cholesky = Cholesky::Of(covariance);
  if (!cholesky || x.empty()) return std::nullopt;
  const Vector standardized = cholesky->SolveLower(x);
  // SolveLower gives z with Lz = x, so that z'z = x'Σ⁻¹x. With one variance of 4 and x = 2, z is 1
  // and the log density is -0.5 (1 + 1.386) - 0.919 = -2.112.
  const double log_density = -0.5 * (SumOfSquares(standardized) + cholesky->log_determinant()) -
                             static_cast<double>(x.size()) * kLogRootTwoPi;
  return MultivariateNormalPoint{std::exp(log_density), -cholesky->SolveUpper(standardized)};
}

std::optional<GhkSimulator> GhkSimulator::For(const SymmetricMatrix& covariance, size_t draws,
                                              const RandomGenerator& random) {
  constexpr size_t kMostUniforms = 20'000'000;
  std::optional<Matrix> factor = FactorSymmetricMatrix(covariance);
  if (!factor || factor->empty() || draws == 0) return std::nullopt;
  const size_t dimensions = covariance.order();
  // The table is held to kMostUniforms elements by cutting the draws: 10 dimensions get at most
  // 2,000,000 draws, however many were asked for.
  return GhkSimulator(std::move(*factor), MakeUniforms(std::min(draws, kMostUniforms / dimensions),
                                                       dimensions, random));
}

GhkSimulator::Uniforms GhkSimulator::MakeUniforms(size_t draws, size_t dimensions,
                                                  const RandomGenerator& random) {
  return std::make_shared<const Matrix>(UniformsFor(draws, dimensions, random));
}

std::optional<GhkSimulator> GhkSimulator::For(const SymmetricMatrix& covariance,
                                              Uniforms uniforms) {
  std::optional<Matrix> factor = FactorSymmetricMatrix(covariance);
  // A shared table may have more columns than there are variables; the later ones are not read.
  if (!factor || factor->empty() || !uniforms || uniforms->rows() == 0 ||
      uniforms->columns() < covariance.order()) {
    return std::nullopt;
  }
  return GhkSimulator(std::move(*factor), std::move(uniforms));
}

// With X = Le, each e is drawn within the limits that the earlier ones leave it, and a draw weighs
// as much as the product of the probabilities of those intervals.
double GhkSimulator::Probability(VectorView lower, VectorView upper) const {
  constexpr double kSmallestInterval = 1e-10;
  const double smallest_weight = std::exp(-35.0);
  // An empty interval in any variable makes the whole rectangle empty. This must come before the
  // loop, where the floor on inside would give such an interval a positive probability.
  if (!std::equal(lower.begin(), lower.end(), upper.begin(), std::less())) return 0.0;

  Vector shocks(factor_.rows());
  double sum = 0.0;
  for (size_t r = 0; r < uniforms_->rows(); ++r) {
    double weight = 1.0;
    for (size_t i = 0; i < shocks.size(); ++i) {
      // L is lower triangular, so the mean of variable i rests on the shocks before it alone; for
      // the first variable it is 0.
      const double mean = Dot(factor_.row(i).first(i), VectorView(shocks).first(i));
      const double below = NormalCdf((lower[i] - mean) / factor_(i, i));
      const double inside =
          std::max(NormalCdf((upper[i] - mean) / factor_(i, i)) - below, kSmallestInterval);
      weight *= inside;
      // Maps the uniform into the part of (0, 1) that the interval covers, so the shock falls
      // within the limits. The last variable needs none, as no later mean uses it.
      if (i + 1 < shocks.size()) shocks[i] = InverseNormalCdf(below + (*uniforms_)(r, i) * inside);
    }
    // The floor is about 6.3e-16. Four intervals at their own floor would make a weight of 1e-40,
    // which counts as 6.3e-16 here.
    sum += std::max(weight, smallest_weight);
  }
  return sum / static_cast<double>(uniforms_->rows());
}

Vector GhkSimulator::UpperLimitSlopes(VectorView lower, VectorView upper) const {
  Vector slopes(upper.size());
  Vector moved = ToVector(upper);
  for (size_t j = 0; j < upper.size(); ++j) {
    // An infinite limit cannot be moved, and its slope stays 0.
    if (std::isinf(upper[j])) continue;
    // The step is relative, but no less than 1e-6: a limit of 2 moves by 0.0002, a limit of 0 by
    // 0.000001. Both probabilities use the same draws, so the simulation noise largely cancels in
    // their difference.
    const double step = std::max(1e-4 * std::abs(upper[j]), 1e-6);
    moved[j] = upper[j] + step;
    const double above = Probability(lower, moved);
    moved[j] = upper[j] - step;
    slopes[j] = (above - Probability(lower, moved)) / (2.0 * step);
    moved[j] = upper[j];
  }
  return slopes;
}

// Each draw goes forward through the variables for its weight, and backward for the slopes.
GhkSimulator::Orthant GhkSimulator::OrthantWithSlopes(VectorView limits, VectorView sides,
                                                      size_t turn) const {
  constexpr double kNegligibleWeight = 1e-200;
  const size_t count = limits.size();
  const double share = 1.0 / static_cast<double>(uniforms_->rows());
  Orthant orthant{0.0, Vector(count), SymmetricMatrix(factor_.rows())};
  Vector bounds(count), ratios(count), shocks(count), shock_slopes(count), sensitivities(count);
  Vector shifts(count);
  for (size_t i = 0; i < count; ++i) {
    const double step = std::sqrt(static_cast<double>(kHaltonPrimes[i % kHaltonPrimes.size()]));
    // Each column gets its own shift, the fraction of turn times the root of a prime; turn 0
    // shifts nothing. With prime 2 and turn 1 the shift is 0.414, and a uniform of 0.7 wraps round
    // to 0.114.
    shifts[i] = std::fmod(static_cast<double>(turn) * step, 1.0);
  }
  for (size_t r = 0; r < uniforms_->rows(); ++r) {
    // Starting from share instead of 1 makes the sum over the draws their average, for the slopes
    // too.
    double weight = share;
    for (size_t i = 0; i < count && weight > kNegligibleWeight; ++i) {
      const double mean = Dot(factor_.row(i).first(i), VectorView(shocks).first(i));
      // The side turns both cases into an upper bound: for -1, P(e > b) = Φ(-b). The shock below
      // is mirrored back by the same sign.
      bounds[i] = sides[i] * (limits[i] - mean) / factor_(i, i);
      const double inside = StandardNormalCdf(bounds[i]);
      const double density = StandardNormalDensity(bounds[i]);
      weight *= inside;
      ratios[i] = density / inside;
      if (i + 1 == count) break;
      const double shifted = (*uniforms_)(r, i) + shifts[i];
      const double u = shifted > 1.0 ? shifted - 1.0 : shifted;
      shocks[i] = sides[i] * InverseNormalCdf(u * inside);
      // The derivative of the shock in its own bound, which the backward pass needs to carry a
      // slope to earlier variables.
      shock_slopes[i] = sides[i] * u * density / StandardNormalDensity(shocks[i]);
    }
    // Draws dropped here still count in the average, as zeros. Written as a negation, the test
    // also drops a weight that is not a number.
    if (!(weight > kNegligibleWeight)) continue;
    orthant.probability += weight;
    std::ranges::fill(sensitivities, 0.0);
    for (size_t i = count; i-- > 0;) {
      // The bound acts on the weight directly, through ratios, and through its shock on all later
      // bounds. Sensitivities holds that second part, complete only because the later variables
      // have been visited already; for the last variable it is 0.
      const double slope =
          (weight * ratios[i] + sensitivities[i] * shock_slopes[i]) / factor_(i, i);
      const std::span<double> row = orthant.factor_slopes.lower_row(i);
      orthant.limit_slopes[i] += sides[i] * slope;
      row[i] -= bounds[i] * slope;
      // The mean is the sum of L(i, j) e_j, so each product passes a slope to both factors: to the
      // element of L, and to the shock for its own turn.
      for (size_t j = 0; j < i; ++j) {
        row[j] -= sides[i] * slope * shocks[j];
        sensitivities[j] -= sides[i] * slope * factor_(i, j);
      }
    }
  }
  return orthant;
}

GhkSimulator::LogOrthant GhkSimulator::LogOrthantWithSlopes(VectorView limits, VectorView sides,
                                                            size_t turn) const {
  constexpr double kSmallestInterval = 1e-300;
  constexpr double kSmallestProduct = 1e-250;
  const size_t count = limits.size();
  // The slopes have the order of the whole factor; with fewer limits than variables, the rows
  // beyond them stay 0.
  LogOrthant orthant{-HUGE_VAL, Vector(count), SymmetricMatrix(factor_.rows())};
  Vector bounds(count), ratios(count), shocks(count), shock_slopes(count), sensitivities(count);
  Vector shifts(count);
  for (size_t i = 0; i < count; ++i) {
    const double step = std::sqrt(static_cast<double>(kHaltonPrimes[i % kHaltonPrimes.size()]));
    shifts[i] = std::fmod(static_cast<double>(turn) * step, 1.0);
  }
  // sum over the draws of exp(ln w - largest), and of the slopes of ln w so weighted.
  double largest = -HUGE_VAL;
  double sum = 0;
  for (size_t r = 0; r < uniforms_->rows(); ++r) {
    // The product of the intervals' probabilities, taken into the logarithm before it can
    // underflow; an interval too far in the tail for Φ itself goes there at once.
    double log_weight = 0;
    double product = 1;
    for (size_t i = 0; i < count; ++i) {
      const double mean = Dot(factor_.row(i).first(i), VectorView(shocks).first(i));
      bounds[i] = sides[i] * (limits[i] - mean) / factor_(i, i);
      const NormalCdfPoint inside = StandardNormalCdfAndDensity(bounds[i]);
      if (inside.cdf > kSmallestInterval) {
        product *= inside.cdf;
        ratios[i] = inside.density / inside.cdf;
      } else {
        const NormalLogCdf tail = LogNormalCdfWithMills(bounds[i]);
        log_weight += tail.log_cdf;
        ratios[i] = tail.mills;
      }
      if (product < kSmallestProduct) {
        log_weight += std::log(product);
        product = 1;
      }
      if (i + 1 == count) break;
      const double shifted = (*uniforms_)(r, i) + shifts[i];
      const double u = shifted > 1.0 ? shifted - 1.0 : shifted;
      shocks[i] = sides[i] * InverseNormalCdf(u * inside.cdf);
      shock_slopes[i] = sides[i] * u * inside.density / StandardNormalDensity(shocks[i]);
    }
    // Adds what product has gathered since it was last reset to 1, so no interval counts twice.
    log_weight += std::log(product);
    if (!(log_weight > -HUGE_VAL)) continue;
    // A new largest weight changes the scale, so all three sums must be rescaled together. If the
    // largest goes from -805 to -800, they shrink by e^-5. For the first draw the factor is 0, and
    // the sums are 0 as well.
    if (log_weight > largest) {
      const double rescale = std::exp(largest - log_weight);
      sum *= rescale;
      orthant.limit_slopes *= rescale;
      orthant.factor_slopes *= rescale;
      largest = log_weight;
    }
    const double weight = std::exp(log_weight - largest);
    sum += weight;
    std::ranges::fill(sensitivities, 0.0);
    for (size_t i = count; i-- > 0;) {
      // Here the slope is that of ln w, unlike in OrthantWithSlopes, so the weight enters only
      // where the slopes are added up.
      const double slope = (ratios[i] + sensitivities[i] * shock_slopes[i]) / factor_(i, i);
      const std::span<double> row = orthant.factor_slopes.lower_row(i);
      orthant.limit_slopes[i] += weight * sides[i] * slope;
      row[i] -= weight * bounds[i] * slope;
      for (size_t j = 0; j < i; ++j) {
        row[j] -= weight * sides[i] * slope * shocks[j];
        sensitivities[j] -= sides[i] * slope * factor_(i, j);
      }
    }
  }
  // Without a usable draw the result is a log probability of minus infinity, with slopes of 0.
  if (!(sum > 0)) return orthant;
  // Log weights of -800 and -802 give a sum of 1.135 and ln P = -800 + ln(0.568) = -800.57. The
  // slopes are divided by sum alone, since the number of draws cancels in the slope of a
  // logarithm.
  orthant.log_probability = largest + std::log(sum / static_cast<double>(uniforms_->rows()));
  orthant.limit_slopes *= 1 / sum;
  orthant.factor_slopes *= 1 / sum;
  return orthant;
}

double GhkRectangleProbability(const SymmetricMatrix& covariance, VectorView lower,
                               VectorView upper, size_t draws, const RandomGenerator& random) {
  const std::optional<GhkSimulator> simulator = GhkSimulator::For(covariance, draws, random);
  return simulator ? simulator->Probability(lower, upper) : 0.0;
}

std::optional<double> ComputeMultivariateNormalProbability(const SymmetricMatrix& covariance,
                                                           VectorView upper, size_t draws,
                                                           const RandomGenerator& random) {
  const Vector edge = 6.0 * SquareRoots(Diagonal(covariance));
  for (size_t i = 0; i < edge.size(); ++i) {
    if (edge[i] == 0.0 || upper[i] <= -edge[i]) return std::nullopt;
  }
  // X and -X have the same distribution, so P(X <= upper) = P(X >= -upper), cut off at the edge.
  // With a variance of 4 and a limit of 1, this is P(-1 < X < 12).
  return GhkRectangleProbability(covariance, -upper, edge, draws, random);
}

}  // namespace rorode
