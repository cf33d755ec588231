/*
 * Gives the log densities of a normal outcome with limits and of a lognormal one with an upper
 * limit, and the former's mean. The censored case in Olsen's parameters writes its derivatives by
 * hand. The rest is written once for dual numbers, which carry the derivatives through the terms
 * shared in normal_terms.h.
 */
#include "likelihoods/limited/limited_densities.h"

#include "likelihoods/limited/normal_terms.h"

namespace rorode {
namespace {

// ln φ(theta y - x'g) + ln theta
double Uncensored(DensityPoint& at, double y) {
  const double theta = at.index(1);
  const double sigma = 1 / theta;
  const double u = theta * y - at.index(0);
  // At theta 0.5, y 4 and index 1, u is 1 and sigma 2, so the slopes are 1 and 2 - 4 = -2.
  at.first(0) = u;
  at.first(1) = sigma - u * y;
  at.second(0, 0) = -1;
  at.second(0, 1) = y;
  at.second(1, 1) = -sigma * sigma - y * y;
  return std::log(theta) + LogStandardNormalDensity(u);
}

// ln Φ(side (theta limit - x'g)), where side is 1 at a lower limit and -1 at an upper one.
double Censored(DensityPoint& at, double limit, double side) {
  const Derivatives d = LogCdf(LinkCdf::Normal, side * (at.index(1) * limit - at.index(0)));
  at.first(0) = -side * d.first;
  at.first(1) = side * limit * d.first;
  // side is 1 or -1, so its square drops out of the second derivatives.
  at.second(0, 0) = d.second;
  at.second(0, 1) = -limit * d.second;
  at.second(1, 1) = limit * limit * d.second;
  return d.value;
}

}  // namespace

double OlsenDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  if (outcome_.form != LimitForm::Censored) {
    return Differentiate<2>(at, [&](auto xg, auto theta) {
      const auto sigma = 1 / theta;
      // The parameters are divided by sigma, so the mean is recovered by multiplying it back.
      return LogLimitedDensity(outcome_, i, xg * sigma, sigma);
    });
  }
  const double y = outcome_.y[i];
  // The limit enters the probability and not y, so a y beyond it counts as one at it. A finite y
  // never reaches an infinite limit, which keeps infinity out of the products in Censored.
  if (const double lower = outcome_.lower[i]; y <= lower) return Censored(at, lower, 1);
  if (const double upper = outcome_.upper[i]; y >= upper) return Censored(at, upper, -1);
  return Uncensored(at, y);
}

double LimitedDensity::LogDensity(DensityPoint& at) const {
  return Differentiate<3>(at, [&](auto xb, auto zg, auto sigma) {
    return LogLimitedDensity(outcome_, at.observation(), xb, ScaledSigma(sigma, zg));
  });
}

double LimitedDensity::Mean(DensityPoint& at) const {
  const size_t i = at.observation();
  return Differentiate<3>(at, [&](auto xb, auto zg, auto sigma) {
    return ConditionalMean(outcome_.form, outcome_.lower[i], outcome_.upper[i], xb,
                           ScaledSigma(sigma, zg));
  });
}

double LognormalRegressionDensity::LogDensity(DensityPoint& at) const {
  // The mean's logarithm is taken below; the negated test also stops a NaN.
  if (!(at.index() > 0)) throw NotComputable{};
  const double y = y_[at.observation()];
  const double limit = upper_[at.observation()];
  return Differentiate<3>(at, [&](auto xb, auto zg, auto s) {
    // With s = 1 and z'g = 0 the variance of ln y is ln 2 = 0.693, and at x'b = 1 its mean is
    // -0.347.
    const auto variance = Log1p(Square(ScaledSigma(s, zg)));
    const auto mean = Log(xb) - variance / 2;
    if (y >= limit) return LogNormalCdf((mean - std::log(limit)) / Sqrt(variance));
    return LogNormalDensity(std::log(y), mean, Sqrt(variance));
  });
}

}  // namespace rorode
