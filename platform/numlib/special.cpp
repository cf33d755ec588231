#include "numlib/special.h"

#include <algorithm>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/special_functions/trigamma.hpp>
#include <cmath>
#include <exception>

namespace rorode::numlib {
namespace {

namespace math = boost::math;
namespace policies = math::policies;

// Working in long double would cost several times as much for one more digit. An overflow on the
// way to a ratio is harmless, and one in the result is caught below.
constexpr policies::policy<policies::promote_double<false>,
                           policies::overflow_error<policies::ignore_error>>
    kPolicy;
// The incomplete ratios raise a rounded ratio to the power of a shape, which loses that many units
// in the last place: the beta ratio anywhere, the gamma ratio beyond some ten standard deviations
// from its mean. There they work in long double from this shape on, whose spare digits keep the
// error near double precision up to shapes of about 1e6. The likelihoods of counts seldom pay for
// it, since their gamma ratios mostly lie nearer the mean.
constexpr double kExtendedFromShape = 1000;
constexpr double kExtendedFromScore = 7;

bool NeedsExtendedGamma(double a, double x) {
  return a >= kExtendedFromShape && (x - a) * (x - a) > kExtendedFromScore * kExtendedFromScore * a;
}

bool NeedsExtendedBeta(double a, double b) { return std::max(a, b) >= kExtendedFromShape; }
constexpr policies::policy<policies::promote_double<true>,
                           policies::overflow_error<policies::ignore_error>>
    kExtendedPolicy;

template <class Policy, class Function, class... Arguments>
std::optional<double> EvaluateWith(const Policy& policy, Function function,
                                   Arguments... arguments) {
  if (!(std::isfinite(arguments) && ...)) return std::nullopt;
  try {
    const double value = function(arguments..., policy);
    if (std::isfinite(value)) return value;
  } catch (const std::exception&) {
    // A domain error, or a series that did not converge.
  }
  return std::nullopt;
}

template <class Function, class... Arguments>
std::optional<double> Evaluate(Function function, Arguments... arguments) {
  return EvaluateWith(kPolicy, function, arguments...);
}

template <class Function, class... Arguments>
std::optional<double> EvaluateRatio(bool extended, Function function, Arguments... arguments) {
  if (!extended) return Evaluate(function, arguments...);
  return EvaluateWith(kExtendedPolicy, function, arguments...);
}

// Beyond these ranges the continued fractions and the root finders can run for ever.
bool CanSum(double a) { return a <= 1e10; }
bool CanSum(double a, double b) { return CanSum(std::min(a, b)) && std::max(a, b) <= 1e15; }
bool CanInvert(double shape, double p) { return shape >= 0.25 && shape <= 1e6 && p >= 1e-15; }

}  // namespace

std::optional<double> Digamma(double x) {
  return Evaluate([](auto... all) { return math::digamma(all...); }, x);
}

std::optional<double> Trigamma(double x) {
  return Evaluate([](auto... all) { return math::trigamma(all...); }, x);
}

std::optional<double> Beta(double a, double b) {
  return Evaluate([](auto... all) { return math::beta(all...); }, a, b);
}

std::optional<double> GammaLower(double a, double x) {
  if (!CanSum(a)) return std::nullopt;
  return EvaluateRatio(
      NeedsExtendedGamma(a, x), [](auto... all) { return math::gamma_p(all...); }, a, x);
}

std::optional<double> GammaUpper(double a, double x) {
  if (!CanSum(a)) return std::nullopt;
  return EvaluateRatio(
      NeedsExtendedGamma(a, x), [](auto... all) { return math::gamma_q(all...); }, a, x);
}

std::optional<double> GammaDensity(double a, double x) {
  return Evaluate([](auto... all) { return math::gamma_p_derivative(all...); }, a, x);
}

std::optional<double> GammaQuantile(double a, double p) {
  if (!CanInvert(a, p)) return std::nullopt;
  return Evaluate([](auto... all) { return math::gamma_p_inv(all...); }, a, p);
}

std::optional<double> BetaLower(double a, double b, double x) {
  if (!CanSum(a, b)) return std::nullopt;
  return EvaluateRatio(
      NeedsExtendedBeta(a, b), [](auto... all) { return math::ibeta(all...); }, a, b, x);
}

std::optional<double> BetaUpper(double a, double b, double x) {
  if (!CanSum(a, b)) return std::nullopt;
  return EvaluateRatio(
      NeedsExtendedBeta(a, b), [](auto... all) { return math::ibetac(all...); }, a, b, x);
}

std::optional<double> BetaDensity(double a, double b, double x) {
  return Evaluate([](auto... all) { return math::ibeta_derivative(all...); }, a, b, x);
}

std::optional<BetaPoint> BetaQuantile(double a, double b, double p) {
  if (!CanInvert(a, p) || !CanInvert(b, p)) return std::nullopt;
  double complement = 0.0;
  const auto invert = [&](double first, double second, double probability, auto policy) {
    return math::ibeta_inv(first, second, probability, &complement, policy);
  };
  const std::optional<double> x = Evaluate(invert, a, b, p);
  if (!x) return std::nullopt;
  return BetaPoint{*x, complement};
}

std::optional<double> GammaRatio(double a, double delta) {
  return Evaluate([](auto... all) { return math::tgamma_delta_ratio(all...); }, a, delta);
}

}  // namespace rorode::numlib
