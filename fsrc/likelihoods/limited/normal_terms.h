// Densities, probabilities and means of a normal variable with limits, for dual numbers. Any limit
// may be infinite.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

#include "criteria/dual.h"
#include "likelihoods/limited/limited_outcome.h"

namespace rorode {

// A dual number, or a constant in its place.
template <class D>
using DualOrConstant = const std::type_identity_t<D>&;

template <DualNumber D>
D LogNormalCdf(const D& x) {
  return LogCdf(LinkCdf::Normal, x);
}

template <DualNumber D>
D LogNormalDensity(double y, const D& mean, const D& sigma) {
  return LogStandardNormalDensity((y - mean) / sigma) - Log(sigma);
}

// ln P(U < threshold | V = v), for standard normals with correlation rho.
template <DualNumber D>
D LogConditionalCdf(const D& threshold, const D& v, const D& rho) {
  return LogNormalCdf((threshold - rho * v) / Sqrt(1 - Square(rho)));
}

// The logarithm of a probability that may have underflowed.
template <DualNumber D>
D LogOfProbability(const D& p) {
  constexpr double kSmallest = 1e-150;
  return p.value < kSmallest ? D(std::log(kSmallest)) : Log(p);
}

// sigma exp(z'g), with z'g held where the result can be squared and divided by.
template <DualNumber D>
D ScaledSigma(const D& sigma, const D& zg) {
  constexpr double kLargestIndex = 15;
  return sigma * Exp(Clamp(zg, -kLargestIndex, kLargestIndex));
}

// asinh(theta y) / theta; where theta y is small, its series, which is exact there and has the
// slopes of the limit y at theta = 0.
template <DualNumber D>
D InverseHyperbolicSine(double y, const D& theta) {
  const D t = theta * y;
  if (std::abs(t.value) < 1e-4) return y * (1 - Square(t) / 6);
  const double slope = 1 / std::hypot(1.0, t.value);
  return Chain(t, {std::asinh(t.value), slope, -t.value * slope * slope * slope}) / theta;
}

// A tobit at 0 whose positive outcomes are normal about a mean with scale sigma once transformed,
// asinh(theta y) / theta: a positive outcome transformed, with the log of the transform's Jacobian,
// -ln(1 + (theta y)^2) / 2,
template <DualNumber D>
struct TransformedOutcome {
  D value;
  D log_jacobian;
};

template <DualNumber D>
TransformedOutcome<D> TransformOutcome(double y, const D& theta) {
  return {InverseHyperbolicSine(y, theta), -(Log1p(Square(theta * y)) / 2)};
}

// its standardised residual,
template <DualNumber D>
D TransformedResidual(const TransformedOutcome<D>& g, const D& mean, const D& sigma) {
  return (g.value - mean) / sigma;
}

// ln f of the outcome at that residual, given ln sigma,
template <DualNumber D>
D LogTransformedDensity(const TransformedOutcome<D>& g, const D& e, const D& log_sigma) {
  return LogStandardNormalDensity(e) - log_sigma + g.log_jacobian;
}

// and ln f of any outcome, P(y <= 0) at 0, given the outcome transformed if it is positive,
template <DualNumber D>
D TransformedTobitLogDensity(double y, const TransformedOutcome<D>& g, const D& mean,
                             const D& sigma) {
  if (!(y > 0)) return LogNormalCdf(-(mean / sigma));
  return LogTransformedDensity(g, TransformedResidual(g, mean, sigma), Log(sigma));
}

// or given ln sigma too, where it is at hand.
template <DualNumber D>
D TransformedTobitLogDensity(double y, const TransformedOutcome<D>& g, const D& mean,
                             const D& sigma, const D& log_sigma) {
  if (!(y > 0)) return LogNormalCdf(-(mean / sigma));
  return LogTransformedDensity(g, TransformedResidual(g, mean, sigma), log_sigma);
}

template <DualNumber D>
D LogProbabilityBetween(DualOrConstant<D> lower, DualOrConstant<D> upper, const D& mean,
                        const D& sigma) {
  if (std::isinf(lower.value)) {
    return std::isinf(upper.value) ? D(0) : LogNormalCdf((upper - mean) / sigma);
  }
  if (std::isinf(upper.value)) return LogNormalCdf((mean - lower) / sigma);
  const D a = (lower - mean) / sigma;
  const D b = (upper - mean) / sigma;
  const auto [log_probability, at_a, at_b] = LogNormalInterval(a.value, b.value);
  D result(log_probability);
  result.AddFirstOrder(-at_a, a);
  result.AddFirstOrder(at_b, b);
  result.AddSecondOrder(at_a * (a.value - at_a) / 2, a, a);
  result.AddSecondOrder(-at_b * (b.value + at_b) / 2, b, b);
  result.AddSecondOrder(at_a * at_b, a, b);
  return result;
}

template <DualNumber D>
D LogLimitedDensity(const LimitedOutcome& outcome, size_t i, const D& mean, const D& sigma) {
  const double lower = outcome.lower[i];
  const double upper = outcome.upper[i];
  if (outcome.form == LimitForm::Grouped) return LogProbabilityBetween(lower, upper, mean, sigma);
  const double y = outcome.y[i];
  if (outcome.form == LimitForm::Truncated) {
    return LogNormalDensity(y, mean, sigma) - LogProbabilityBetween(lower, upper, mean, sigma);
  }
  if (y <= lower) return LogNormalCdf((lower - mean) / sigma);
  if (y >= upper) return LogNormalCdf((mean - upper) / sigma);
  return LogNormalDensity(y, mean, sigma);
}

// The mean of the variable moved to the nearer limit whenever it is outside them.
template <DualNumber D>
D CensoredMean(DualOrConstant<D> lower, DualOrConstant<D> upper, const D& mean, const D& sigma) {
  // E max(z - Z, 0) = z Φ(z) + φ(z)
  const auto shortfall = [](const D& z) {
    const Derivatives p = Cdf(LinkCdf::Normal, z.value);
    return Chain(z, {z.value * p.value + p.first, p.value, p.first});
  };
  D result = std::isinf(lower.value) ? mean : lower + sigma * shortfall((mean - lower) / sigma);
  if (!std::isinf(upper.value)) result -= sigma * shortfall((mean - upper) / sigma);
  return result;
}

// The mean given that the variable lies between the limits.
template <DualNumber D>
D TruncatedMean(DualOrConstant<D> lower, DualOrConstant<D> upper, const D& mean, const D& sigma) {
  const D log_probability = LogProbabilityBetween(lower, upper, mean, sigma);
  const auto ratio = [&](const D& limit) {
    if (std::isinf(limit.value)) return D(0);
    return Exp(LogStandardNormalDensity((limit - mean) / sigma) - log_probability);
  };
  return mean + sigma * (ratio(lower) - ratio(upper));
}

// The mean of an inefficiency u, normal with the given mean and standard deviation truncated at 0.
template <DualNumber D>
D TruncatedAtZeroMean(const D& mean, const D& sigma) {
  return TruncatedMean<D>(D(0), D(std::numeric_limits<double>::infinity()), mean, sigma);
}

// The mean of y: censored at the limits, or given that it lies between them.
template <DualNumber D>
D ConditionalMean(LimitForm form, DualOrConstant<D> lower, DualOrConstant<D> upper, const D& mean,
                  const D& sigma) {
  return form == LimitForm::Censored ? CensoredMean(lower, upper, mean, sigma)
                                     : TruncatedMean(lower, upper, mean, sigma);
}

}  // namespace rorode
