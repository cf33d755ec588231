/*
 * Computes the probability that a correlated normal vector lies in a rectangle, and the slopes of
 * that probability in the upper limits. Limits are standardised and variables without any are
 * dropped; two remaining variables go to a bivariate formula, and otherwise the correlation matrix
 * is factored into stages, one for each independent shock. SequentialProbability then turns
 * uniforms into shocks stage by stage, and its product of conditional chances is averaged by a
 * lattice rule. The slopes call the integral again on the conditional distribution of the other
 * variables.
 */
#include "numerics/probability/normal_integral.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/linear_algebra.h"
#include "numerics/probability/bivariate_normal.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Serves as a variance share, below which a variable counts as fixed by the shocks so far, and in
// TruncatedMean as the probability below which the quotient is not used.
constexpr double kNoVariance = 1e-10;

struct Interval {
  double lower = -kInfinity;
  double upper = kInfinity;

  double probability() const {
    return std::max(0.0, StandardNormalCdf(upper) - StandardNormalCdf(lower));
  }
  // A negative scale reverses the inequality, so the ends change places: limits -1 and 2 with mean
  // 0 and scale -0.5 become -4 and 2.
  Interval Standardized(double mean, double scale) const {
    const double first = (lower - mean) / scale;
    const double second = (upper - mean) / scale;
    return scale > 0.0 ? Interval{first, second} : Interval{second, first};
  }
};

// A variable as a combination of independent standard normal shocks, with its limits.
struct Variable {
  size_t index;
  Interval limits;
  Vector loadings;
};

// For each shock in turn, the variables that it is the last to enter. There is one to a shock
// unless the correlation matrix is singular.
using Stages = std::vector<std::vector<Variable>>;

// Given the earlier shocks, each variable of the stage bounds the new shock through its last
// loading, and the intersection is returned. It may be empty, with lower above upper, which
// callers must allow for.
Interval LimitsOnShock(const std::vector<Variable>& stage, VectorView earlier_shocks) {
  Interval common;
  for (const Variable& variable : stage) {
    const double mean =
        Dot(VectorView(variable.loadings).first(earlier_shocks.size()), earlier_shocks);
    const Interval own = variable.limits.Standardized(mean, variable.loadings.back());
    common = {std::max(common.lower, own.lower), std::min(common.upper, own.upper)};
  }
  return common;
}

// The mean is (φ(lower) - φ(upper)) / P. When P is tiny, the point of the interval nearest 0
// stands in: [6.5, ∞) gives 6.5. The inner min keeps the bounds of clamp in order for an empty
// interval.
double TruncatedMean(Interval interval) {
  const double probability = interval.probability();
  if (probability < kNoVariance)
    return std::clamp(0.0, std::min(interval.lower, interval.upper), interval.upper);
  return (StandardNormalDensity(interval.lower) - StandardNormalDensity(interval.upper)) /
         probability;
}

double VarianceLeft(const Variable& variable) { return 1.0 - SumOfSquares(variable.loadings); }

// A Cholesky factorisation that takes next the variable least likely to lie within its limits when
// the earlier shocks are at their expected values. The integrand then varies least.
Stages OrderAndFactor(std::vector<Variable> waiting, const SymmetricMatrix& correlation) {
  Stages stages;
  Vector expected_shocks;
  const auto chance = [&](const Variable& variable) {
    const double mean = Dot(variable.loadings, expected_shocks);
    return variable.limits.Standardized(mean, std::sqrt(VarianceLeft(variable))).probability();
  };
  while (!waiting.empty()) {
    const auto next = std::min_element(waiting.begin(), waiting.end(),
                                       [&](auto& a, auto& b) { return chance(a) < chance(b); });
    // A copy is needed, since the loop below moves the variables out of the list that next points
    // into.
    const Variable pivot = *next;
    const double scale = std::sqrt(VarianceLeft(pivot));
    std::vector<Variable>& stage = stages.emplace_back();
    for (Variable& variable : std::exchange(waiting, {})) {
      const double covariance =
          correlation(variable.index, pivot.index) - Dot(variable.loadings, pivot.loadings);
      // This makes one column of the factor. With a correlation of 0.6 to the first pivot, the
      // loading is 0.6 and the variance left 0.64, so the variable waits. The pivot itself gets
      // the loading scale, has nothing left and joins the stage, so the list shrinks.
      variable.loadings.push_back(covariance / scale);
      (VarianceLeft(variable) > kNoVariance ? waiting : stage).push_back(std::move(variable));
    }
    expected_shocks.push_back(TruncatedMean(LimitsOnShock(stage, expected_shocks)));
  }
  return stages;
}

// Turns the uniforms into shocks within their limits, and returns the chance of those limits.
double SequentialProbability(const Stages& stages, std::span<double> uniforms) {
  double product = 1.0;
  for (size_t i = 0; i < stages.size(); ++i) {
    const Interval limits = LimitsOnShock(stages[i], uniforms.first(i));
    const double below = limits.lower == -kInfinity ? 0.0 : StandardNormalCdf(limits.lower);
    const double inside =
        (limits.upper == kInfinity ? 1.0 : StandardNormalCdf(limits.upper)) - below;
    if (inside <= 0.0) return 0.0;
    product *= inside;
    // With limits 0 and ∞, below and inside are both 0.5; a uniform of 0.5 maps to 0.75 and so to
    // a shock of 0.674.
    if (i < uniforms.size()) uniforms[i] = InverseNormalCdf(below + uniforms[i] * inside);
  }
  return product;
}

double BivariateRectangle(Interval x, Interval y, double r) {
  // The rectangle is the quadrant beyond both lower limits, less the two beyond one upper limit,
  // plus the corner that was taken away twice. Rounding can make that slightly negative, hence the
  // max.
  const auto beyond = [r](double h, double k) { return ExactBivariateNormalUpper(h, k, r); };
  return std::max(0.0, beyond(x.lower, y.lower) - beyond(x.upper, y.lower) -
                           beyond(x.lower, y.upper) + beyond(x.upper, y.upper));
}

bool IsValid(const NormalRectangle& rectangle) {
  const size_t order = rectangle.covariance.order();
  for (size_t i = 0; i < order; ++i) {
    // The negation also rejects NaN. Infinite limits pass, but an infinite covariance fails the
    // check below.
    if (!(rectangle.covariance(i, i) > 0.0 && rectangle.lower[i] < rectangle.upper[i]))
      return false;
  }
  return order >= 1 && order <= kMostNormalIntegralDimensions &&
         AllFinite(rectangle.covariance.packed());
}

Interval StandardLimits(const NormalRectangle& rectangle, size_t i) {
  constexpr double kFarthestLimit = 10.0;
  Interval limits = Interval{rectangle.lower[i], rectangle.upper[i]}.Standardized(
      0.0, std::sqrt(rectangle.covariance(i, i)));
  if (limits.lower < -kFarthestLimit) limits.lower = -kInfinity;
  if (limits.upper > kFarthestLimit) limits.upper = kInfinity;
  return limits;
}

SymmetricMatrix CorrelationOf(SymmetricMatrix covariance) {
  const Vector scales = SquareRoots(Diagonal(covariance));
  for (size_t i = 0; i < scales.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      // Rounding could push a perfect correlation just past 1.
      covariance(i, j) = std::clamp(covariance(i, j) / scales[i] / scales[j], -1.0, 1.0);
    }
    covariance(i, i) = 1.0;
  }
  return covariance;
}

// The probability that the other variables lie within their limits when X[j] is at its upper one.
double ProbabilityOnFace(const NormalRectangle& rectangle, size_t j) {
  const SymmetricMatrix& whole = rectangle.covariance;
  NormalRectangle face;
  std::vector<size_t> varying;
  Vector covariances;
  for (size_t i = 0; i < whole.order(); ++i) {
    if (i == j) continue;
    const double slope = whole(i, j) / whole(j, j);
    const double lower = rectangle.lower[i] - slope * rectangle.upper[j];
    const double upper = rectangle.upper[i] - slope * rectangle.upper[j];
    // X[j] explains slope · covariance of the variance of X[i]. When that is nearly all, X[i] is
    // fixed at its conditional mean, so it either rules the face out or puts no condition on it.
    if (slope * whole(i, j) >= (1.0 - kNoVariance) * whole(i, i)) {
      if (lower > 0.0 || upper < 0.0) return 0.0;
      continue;
    }
    varying.push_back(i);
    covariances.push_back(whole(i, j));
    face.lower.push_back(lower);
    face.upper.push_back(upper);
  }
  if (varying.empty()) return 1.0;
  face.covariance = SubMatrix(whole, varying);
  // Conditioning on X[j] takes c cᵀ / variance(j) from the covariance of the others, where c holds
  // their covariances with X[j].
  AddOuterProduct(face.covariance, -1.0 / whole(j, j), covariances);
  return MultivariateNormalIntegral(face).value_or(IntegralEstimate{}).value;
}

}  // namespace

std::optional<IntegralEstimate> MultivariateNormalIntegral(
    const NormalRectangle& rectangle, const std::function<void()>& check_stop) {
  constexpr double kRoundingError = 2e-16;
  if (!IsValid(rectangle)) return std::nullopt;
  const size_t order = rectangle.covariance.order();
  std::vector<Variable> limited;
  for (size_t i = 0; i < order; ++i) {
    const Interval limits = StandardLimits(rectangle, i);
    if (limits.lower != -kInfinity || limits.upper != kInfinity) limited.push_back({i, limits, {}});
  }
  if (limited.empty()) return IntegralEstimate{1.0};

  const SymmetricMatrix correlation = CorrelationOf(rectangle.covariance);
  if (limited.size() == 2) {
    const double r = correlation(limited[0].index, limited[1].index);
    return IntegralEstimate{BivariateRectangle(limited[0].limits, limited[1].limits, r),
                            kRoundingError};
  }
  const Stages stages = OrderAndFactor(std::move(limited), correlation);
  // One stage means a single limited variable, or several that are perfectly correlated; the
  // product then has one factor and no integration is left.
  if (stages.size() == 1)
    return IntegralEstimate{SequentialProbability(stages, {}), kRoundingError};
  return IntegrateOnLattices(
      [&](std::span<double> uniforms) { return SequentialProbability(stages, uniforms); },
      stages.size() - 1, {kNormalIntegralTolerance, 1000 * order * order * order, check_stop});
}

// Differences of the integral would be swamped by its error. The slope is the density of X[j] at
// the limit times a probability of one dimension fewer.
std::optional<Vector> MultivariateNormalIntegralSlopes(const NormalRectangle& rectangle) {
  if (!IsValid(rectangle)) return std::nullopt;
  Vector slopes(rectangle.upper.size());
  for (size_t j = 0; j < slopes.size(); ++j) {
    const double density = StandardNormalDensity(StandardLimits(rectangle, j).upper) /
                           std::sqrt(rectangle.covariance(j, j));
    // A limit more than ten standard deviations up has been made infinite, so its density is 0 and
    // the face is skipped. The limit that ProbabilityOnFace multiplies by a slope is therefore
    // finite.
    if (density > 0.0) slopes[j] = density * ProbabilityOnFace(rectangle, j);
  }
  return slopes;
}

}  // namespace rorode
