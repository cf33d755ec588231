/*
 * Gives the log densities, probabilities and derivatives of several logit models, written into the
 * DensityPoint in terms of the linear indexes. The multinomial and sequential models have one
 * index fewer than outcomes and weight their terms by observed shares. The maximum entropy density
 * corrects the multinomial one, and the scobit raises a logistic probability to a power that is
 * either given or estimated.
 */
#include "likelihoods/logit/logit_densities.h"

#include <algorithm>

#include "criteria/dual.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

constexpr double kLargestShape = 100;

std::vector<LinearIndex> Blocks(const ObservedOutcomes& outcomes, const SeriesList& x) {
  return std::vector<LinearIndex>(outcomes.count() - 1, x);
}

// ln E[exp(t v)], whose derivatives are the mean and the variance of v under the tilted weights.
Derivatives Cumulants(const NoiseSupport& support, double t) {
  // The largest exponent lies at an end of the support, so the points must be in order. Taking it
  // out keeps each exponential at or below 1: with points -1, 0, 1 and t = 800 the weights are 0,
  // 0 and the last prior, and the mean is 1.
  const double largest = std::max(t * support.points.front(), t * support.points.back());
  double sum = 0;
  double first = 0;
  double second = 0;
  for (size_t h = 0; h < support.points.size(); ++h) {
    const double v = support.points[h];
    const double weight = support.priors[h] * std::exp(t * v - largest);
    sum += weight;
    first += weight * v;
    second += weight * v * v;
  }
  const double mean = first / sum;
  return {largest + std::log(sum), mean, second / sum - mean * mean};
}

}  // namespace

ObservedOutcomes ObservedOutcomes::Codes(Series codes, size_t count) {
  ObservedOutcomes outcomes;
  outcomes.count_ = count;
  outcomes.codes_ = std::move(codes);
  return outcomes;
}

ObservedOutcomes ObservedOutcomes::Shares(SeriesList shares) {
  ObservedOutcomes outcomes;
  outcomes.count_ = shares.size();
  outcomes.shares_ = std::move(shares);
  return outcomes;
}

// The base is built before outcomes_, so Blocks reads the outcomes before they are moved from.
MultinomialLogitDensity::MultinomialLogitDensity(ObservedOutcomes outcomes, const SeriesList& x)
    : Density(Blocks(outcomes, x)), outcomes_(std::move(outcomes)) {}

// The places of the first derivatives hold the probabilities on the way.
double MultinomialLogitDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const size_t blocks = outcomes_.count() - 1;
  // The first outcome has index 0, so the maximum starts there and the outcome enters the
  // denominator as exp(-largest). Indexes of 1000 and 0 give a denominator of 1 and a logarithm of
  // 1000, with no overflow.
  double largest = 0;
  for (size_t m = 0; m < blocks; ++m) largest = std::max(largest, at.index(m));
  double denominator = std::exp(-largest);
  double total_share = outcomes_.share(i, 0);
  double utility = 0;
  for (size_t m = 0; m < blocks; ++m) {
    denominator += at.first(m) = std::exp(at.index(m) - largest);
    const double share = outcomes_.share(i, m + 1);
    total_share += share;
    utility += share * at.index(m);
  }
  for (size_t m = 0; m < blocks; ++m) at.first(m) /= denominator;
  // Must precede the next loop, which overwrites the probabilities held in the first derivatives.
  for (size_t m = 0; at.wants_second() && m < blocks; ++m) {
    const double expected = total_share * at.first(m);
    for (size_t n = 0; n <= m; ++n) at.second(m, n) = expected * (at.first(n) - (m == n));
  }
  for (size_t m = 0; m < blocks; ++m) {
    at.first(m) = outcomes_.share(i, m + 1) - total_share * at.first(m);
  }
  return utility - total_share * (largest + std::log(denominator));
}

SequentialLogitDensity::SequentialLogitDensity(ObservedOutcomes outcomes, const SeriesList& x)
    : Density(Blocks(outcomes, x)), outcomes_(std::move(outcomes)) {}

double SequentialLogitDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  double log_density = 0;
  double passed = 0;
  // Runs from the last stage back, so `passed` accumulates the share of the outcomes beyond the
  // stage. Shares 0.2, 0.3, 0.5 give 0.5 / 0.8 at stage 1 and 0.8 / 1 at stage 0.
  for (size_t stage = outcomes_.count() - 1; stage-- > 0;) {
    passed += outcomes_.share(i, stage + 1);
    const double reached = passed + outcomes_.share(i, stage);
    // Avoids 0 / 0. The stage's derivatives are left untouched, so they must come in as 0.
    if (reached == 0) continue;
    const Derivatives d = LogBernoulli(LinkCdf::Logistic, passed / reached, at.index(stage));
    log_density += reached * d.value;
    at.first(stage) = reached * d.first;
    at.second(stage, stage) = reached * d.second;
  }
  return log_density;
}

// Outcome j passes the stages before j and stops at stage j; the last outcome has no stop. Of
// three outcomes, the second passes stage 0 and stops at stage 1. The stages after j are not
// visited, hence the clearing first.
double SequentialLogitDensity::Probability(DensityPoint& at, size_t j) const {
  const size_t stages = outcomes_.count() - 1;
  ClearDerivatives(at, stages);
  double log_p = 0;
  for (size_t stage = 0; stage <= j && stage < stages; ++stage) {
    const Derivatives d = LogBernoulli(LinkCdf::Logistic, stage < j ? 1 : 0, at.index(stage));
    log_p += d.value;
    at.first(stage) = d.first;
    at.second(stage, stage) = d.second;
  }
  return FromLogarithm(at, stages, log_p);
}

// dP(j)/dv_m = P(j) (1[j = m] - P(m)), and so on once more, where v_m is the index of outcome
// m + 1.
double MultinomialLogitDensity::Probability(DensityPoint& at, size_t j) const {
  const size_t blocks = outcomes_.count() - 1;
  double largest = 0;
  for (size_t m = 0; m < blocks; ++m) largest = std::max(largest, at.index(m));
  // Shifted by one against the indexes, with the first outcome at 0. A separate vector is needed
  // because the second derivatives still use the probabilities after the first derivatives are
  // written.
  Vector p(blocks + 1);
  p[0] = std::exp(-largest);
  for (size_t m = 0; m < blocks; ++m) p[m + 1] = std::exp(at.index(m) - largest);
  const double denominator = Sum(p);
  for (double& value : p) value /= denominator;
  const auto slope = [&](size_t m) { return (j == m + 1) - p[m + 1]; };
  for (size_t m = 0; m < blocks; ++m) at.first(m) = p[j] * slope(m);
  for (size_t m = 0; at.wants_second() && m < blocks; ++m) {
    for (size_t n = 0; n <= m; ++n) {
      // With two outcomes at 0.5 each and j = 1, the first derivative is 0.25 and the second 0.5
      // (0.25 - 0.25) = 0, the inflection of the logistic curve.
      at.second(m, n) = p[j] * (slope(m) * slope(n) - p[m + 1] * ((m == n) - p[n + 1]));
    }
  }
  return p[j];
}

double MaximumEntropyDensity::LogDensity(DensityPoint& at) const {
  // Comes first because it writes the derivatives that the loop then adjusts. Each noise term
  // depends on one index, so only the diagonal of the second derivatives changes.
  double criterion = MultinomialLogitDensity::LogDensity(at);
  for (size_t m = 0; m < indexes().size(); ++m) {
    const Derivatives noise = Cumulants(support_, at.index(m));
    criterion -= noise.value;
    at.first(m) -= noise.first;
    at.second(m, m) -= noise.second;
  }
  return criterion;
}

// A given shape is not checked. An estimated one is the last parameter and must be positive and at
// most kLargestShape.
void ScobitDensity::Check(VectorView b) const {
  if (shape_) return;
  RequirePositiveScale(b.back());
  if (b.back() > kLargestShape) throw NotComputable{Obstacle::ScaleNotPositive};
}

namespace {

// ln P(y = 1) = gamma ln F(x'b). Beyond this index 1 - P would be too small to square.
template <class Index, class Shape>
auto LogScobitProbability(const Index& xb, const Shape& gamma) {
  constexpr double kLargestIndex = 300;
  // At 300 the logarithm of F is about -5e-131, whose square a double still holds; at 400 the
  // square would underflow to 0.
  return gamma * LogCdf(LinkCdf::Logistic, Clamp(xb, -kLargestIndex, kLargestIndex));
}

}  // namespace

double ScobitDensity::LogDensity(DensityPoint& at) const {
  const double y = y_[at.observation()];
  const auto log_density = [&](const auto& log_p) {
    // Expm1 keeps 1 - P accurate near 1: for ln P = -1e-20 it gives 1e-20, where 1 - exp(ln P)
    // would give 0. With y = 1 that logarithm is not evaluated at all.
    return y == 1 ? log_p : y * log_p + (1 - y) * Log(-Expm1(log_p));
  };
  if (shape_) {
    return Differentiate<1>(
        at, [&](auto xb) { return log_density(LogScobitProbability(xb, *shape_)); });
  }
  // The shape is estimated here, so it is a second variable of differentiation beside the index.
  return Differentiate<2>(
      at, [&](auto xb, auto gamma) { return log_density(LogScobitProbability(xb, gamma)); });
}

double ScobitDensity::Mean(DensityPoint& at) const {
  if (shape_)
    return Differentiate<1>(at, [&](auto xb) { return Exp(LogScobitProbability(xb, *shape_)); });
  return Differentiate<2>(
      at, [&](auto xb, auto gamma) { return Exp(LogScobitProbability(xb, gamma)); });
}

}  // namespace rorode
