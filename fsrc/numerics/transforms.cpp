/*
 * Computes scalar transforms and their derivatives, keeping no state between calls. The Box-Cox
 * transform and its two λ-derivatives are one integral taken at order 0, 1 or 2, and the inverse
 * turns to the logarithmic form at the same |λ|.
 */
#include "numerics/transforms.h"

#include <cmath>

namespace rorode {
namespace {

constexpr double kLogarithmicBelow = 1e-6;

// The integral of s^order e^(ts) over [0, 1].
double ExponentialMoment(int order, double t) {
  constexpr int kSeriesTerms = 16;
  // Integrates the power series of e^(ts) term by term: t^k / (k! (k + order + 1)). The first term
  // dropped is below 0.5^16 / 16!, about 7e-19.
  if (order > 0 && std::abs(t) < 0.5) {  // where integration by parts cancels
    double sum = 0.0;
    double term = 1.0;
    for (int k = 0; k < kSeriesTerms; ++k) {
      sum += term / (k + order + 1);
      term *= t / (k + 1);
    }
    return sum;
  }
  if (t == 0.0) return 1.0;
  if (order == 0) return std::expm1(t) / t;
  // By parts, down to order 0. Order 1 at t = 1 gives (e - (e - 1)) / 1 = 1.
  return (std::exp(t) - order * ExponentialMoment(order - 1, t)) / t;
}

// The transform is the integral of L e^(λLs) over s in [0, 1], with L = ln x. Each derivative in λ
// brings down a factor Ls.
double BoxCoxDerivative(int order, double x, double lambda) {
  constexpr double kLogOfZero = -100'000.0;
  if (x < 0.0 || (x < 1e-20 && lambda < 0.0)) return 0.0;
  if (std::abs(lambda) < kLogarithmicBelow) {
    if (x < 1e-6) return kLogOfZero;
    // With t = 0 the integral is 1 / (order + 1), so the results are ln x, (ln x)² / 2 and (ln x)³
    // / 3.
    lambda = 0.0;
  }
  double factor = 1.0;
  if (x == 0.0) {  // the transform is -1/λ
    for (int k = 1; k <= order; ++k) factor *= -k / lambda;
    return -factor / lambda;
  }
  const double log = std::log(x);
  for (int k = 0; k <= order; ++k) factor *= log;
  return factor * ExponentialMoment(order, lambda * log);
}

}  // namespace

double BoxCoxTransform(double x, double lambda) { return BoxCoxDerivative(0, x, lambda); }

double BoxCoxFirstDerivative(double x, double lambda) { return BoxCoxDerivative(1, x, lambda); }

double BoxCoxSecondDerivative(double x, double lambda) { return BoxCoxDerivative(2, x, lambda); }

std::optional<double> InverseBoxCoxTransform(double y, double lambda) {
  const double x =
      std::exp(std::abs(lambda) < kLogarithmicBelow ? y : std::log1p(lambda * y) / lambda);
  // A negative 1 + λy gives NaN. Zero gives x = 0 for positive λ but infinity for negative λ.
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

double InverseHyperbolicSineTransform(double x, double theta) {
  return std::abs(theta) < 1e-5 ? x : std::asinh(theta * x) / theta;
}

ValueAndDerivative SinhWithDerivative(double x) { return {std::sinh(x), std::cosh(x)}; }

ValueAndDerivative CoshWithDerivative(double x) { return {std::cosh(x), std::sinh(x)}; }

ValueAndDerivative TanhWithDerivative(double x) {
  const double secant = 1.0 / std::cosh(x);
  return {std::tanh(x), secant * secant};
}

ValueAndDerivative ArcSinhWithDerivative(double x) {
  return {std::asinh(x), 1.0 / std::hypot(1.0, x)};
}

std::optional<ValueAndDerivative> ArcCoshWithDerivative(double x) {
  if (!(x >= 1.0)) return std::nullopt;
  // The factored form keeps the digits that x² - 1 would lose near 1.
  return ValueAndDerivative{std::acosh(x), 1.0 / std::sqrt((x - 1.0) * (x + 1.0))};
}

std::optional<ValueAndDerivative> ArcTanhWithDerivative(double x) {
  if (!(std::abs(x) < 1.0)) return std::nullopt;
  return ValueAndDerivative{std::atanh(x), 1.0 / ((1.0 - x) * (1.0 + x))};
}

double EpanechnikovKernel(double x) {
  return x * x <= 5.0 ? 0.75 * (1.0 - 0.2 * x * x) / std::sqrt(5.0) : 0.0;
}

// Adding 0.1 lets 2.99995 truncate to 3, while -1 truncates to 0 and misses by 1.
bool IsIntegerValue(double x) { return std::abs(std::trunc(x + 0.1) - x) <= 1e-4; }

}  // namespace rorode
