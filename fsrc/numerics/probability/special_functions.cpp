#include "numerics/probability/special_functions.h"

#include <array>
#include <cmath>

#include "numerics/probability/normal.h"
#include "numlib/special.h"

namespace rorode {
namespace {

constexpr size_t kTabulatedFactorials = 256;

// Made on first use, so that no other constant's start depends on the order of the files.
const std::array<double, kTabulatedFactorials>& LogFactorials() {
  static const auto table = [] {
    std::array<double, kTabulatedFactorials> logs{};
    for (size_t n = 2; n < logs.size(); ++n) logs[n] = LogGamma(static_cast<double>(n) + 1);
    return logs;
  }();
  return table;
}

// The limit of a gamma distribution, for shapes beyond the reach of the series (Wilson-Hilferty).
double GammaNormalScore(double a, double x) {
  return 3.0 * std::sqrt(a) * (std::cbrt(x / a) + 1.0 / (9.0 * a) - 1.0);
}

// The limits of a beta distribution: gamma when one shape dwarfs the other, and otherwise normal.
double LimitOfBetaRatio(double x, double a, double b) {
  constexpr double kDwarfs = 1e5;
  if (b > kDwarfs * a) return IncompleteGammaRatio(a, -b * std::log1p(-x));
  if (a > kDwarfs * b) return UpperIncompleteGammaRatio(b, -a * std::log(x));
  const double mean = 1.0 / (1.0 + b / a);
  if (x == mean) return 0.5;
  return StandardNormalCdf((x - mean) / std::sqrt(mean * (1.0 - mean) / (a + b + 1.0)));
}

}  // namespace

double LogGamma(double x) {
  constexpr double kSmallest = 1e-9;
  constexpr double kLargest = 1e10;
  constexpr double kUndefined = -1e30;
  if (x <= kSmallest) return kUndefined;
  if (x > kLargest) return x * (std::log(x) - 1.0);
  int sign = 0;
  return lgamma_r(x, &sign);  // std::lgamma writes a global, so threads cannot share it
}

double LogFactorial(double n) {
  // A whole number of the table is told by its conversion, which costs less than floor.
  if (n >= 0 && n < kTabulatedFactorials) {
    const auto whole = static_cast<size_t>(n);
    if (static_cast<double>(whole) == n) return LogFactorials()[whole];
  }
  return LogGamma(n + 1);
}

double Digamma(double x) { return x > 0.0 ? numlib::Digamma(x).value_or(0.0) : 0.0; }

double Trigamma(double x) { return x > 0.0 ? numlib::Trigamma(x).value_or(0.0) : 0.0; }

std::optional<GammaPoint> GammaDigammaTrigamma(double x) {
  if (std::abs(x) < 1e-5 || (x < 0.0 && std::abs(x - std::round(x)) < 1e-9)) return std::nullopt;
  const std::optional<double> digamma = numlib::Digamma(x);
  const std::optional<double> trigamma = numlib::Trigamma(x);
  if (!digamma || !trigamma) return std::nullopt;
  return GammaPoint{std::tgamma(x), *digamma, *trigamma};
}

double BetaFunction(double a, double b) {
  if (!(a > 0.0 && b > 0.0)) return 0.0;
  return numlib::Beta(a, b).value_or(0.0);
}

double IncompleteGammaRatio(double a, double x) {
  if (!(x > 0.0)) return 0.0;
  if (!(a > 0.0)) return 1.0;
  if (const std::optional<double> p = numlib::GammaLower(a, x)) return *p;
  return StandardNormalCdf(GammaNormalScore(a, x));
}

double UpperIncompleteGammaRatio(double a, double x) {
  if (!(x > 0.0)) return 1.0;
  if (!(a > 0.0)) return 0.0;
  if (const std::optional<double> q = numlib::GammaUpper(a, x)) return *q;
  return StandardNormalCdf(-GammaNormalScore(a, x));
}

double IncompleteBetaRatio(double x, double a, double b) {
  if (x >= 1.0) return 1.0;
  if (!(x > 0.0 && a > 0.0 && b > 0.0)) return 0.0;
  if (const std::optional<double> p = numlib::BetaLower(a, b, x)) return *p;
  return LimitOfBetaRatio(x, a, b);
}

}  // namespace rorode
