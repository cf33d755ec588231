#include "numerics/probability/distributions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numerics/probability/special_functions.h"
#include "numlib/special.h"

namespace rorode {
namespace {

bool IsProbability(double p) { return p > 0.0 && p < 1.0; }

// P(F > f), through whichever of the beta argument and its complement is the smaller.
double FUpperTail(double f, double numerator_df, double denominator_df) {
  const double odds = f * (numerator_df / denominator_df);
  const double a = numerator_df / 2.0;
  const double b = denominator_df / 2.0;
  if (odds < 1.0) {
    if (const std::optional<double> p = numlib::BetaUpper(a, b, odds / (1.0 + odds))) return *p;
  }
  return IncompleteBetaRatio(1.0 / (1.0 + odds), b, a);
}

double UnitGammaDensity(double shape, double x) {
  return numlib::GammaDensity(shape, x).value_or(0.0);
}

// The chance of the event whose theta-th occurrence ends a negative binomial count.
std::optional<double> StoppingProbability(double count, double mean, double theta) {
  if (!(count >= 0.0 && mean > 0.0 && theta > 0.0)) return std::nullopt;
  return std::clamp(theta / (theta + mean), 1e-8, 0.99999999);
}

}  // namespace

double FPValue(double f, double numerator_df, double denominator_df) {
  if (!(f > 0.0 && numerator_df >= 1.0 && denominator_df >= 1.0)) return 1.0;
  return FUpperTail(f, numerator_df, denominator_df);
}

double ChiSquaredPValue(double df, double x) {
  return df >= 1.0 ? UpperIncompleteGammaRatio(df / 2.0, x / 2.0) : 1.0;
}

double StudentTPValue(double t, double df) { return FPValue(t * t, 1.0, df); }

double StudentTCdf(double t, double df) {
  const double tail = StudentTPValue(t, std::trunc(df)) / 2.0;
  return t < 0.0 ? tail : 1.0 - tail;
}

double StudentTPdf(double t, double df) {
  const std::optional<double> ratio = df > 0.0 ? numlib::GammaRatio(df / 2.0, 0.5) : std::nullopt;
  if (!ratio) return 0.0;
  const double kernel = std::exp(-0.5 * (df + 1.0) * std::log1p(t * t / df));
  return kernel / (*ratio * std::sqrt(df * std::numbers::pi));
}

double ChiSquaredCdf(double x, double df) { return IncompleteGammaRatio(df / 2.0, x / 2.0); }

double ChiSquaredPdf(double x, double df) {
  return x > 0.0 && df >= 1.0 ? UnitGammaDensity(df / 2.0, x / 2.0) / 2.0 : 0.0;
}

double StudentTQuantile(double p, double df) {
  if (!IsProbability(p) || !(df > 0.0)) return 0.0;
  // df / (df + T²) has a beta distribution.
  const auto point = numlib::BetaQuantile(df / 2.0, 0.5, 2.0 * std::min(p, 1.0 - p));
  if (!point) return 0.0;
  return std::copysign(std::sqrt(df * point->complement / point->x), p - 0.5);
}

double ChiSquaredQuantile(double p, double df) { return 2.0 * GammaQuantile(p, df / 2.0); }

double FQuantile(double p, double numerator_df, double denominator_df) {
  if (!IsProbability(p)) return 0.0;
  const auto point = numlib::BetaQuantile(numerator_df / 2.0, denominator_df / 2.0, p);
  return point ? denominator_df * point->x / (numerator_df * point->complement) : 0.0;
}

double GammaQuantile(double p, double shape) {
  return InverseGammaCdf(p, 1.0, shape).value_or(0.0);
}

double BetaQuantile(double p, double a, double b) {
  return IsProbability(p) ? numlib::BetaQuantile(a, b, p).value_or(numlib::BetaPoint{}).x : 0.0;
}

std::optional<double> LogGammaDensity(double x, double rate, double shape) {
  if (!(x > 0.0 && rate > 0.0 && shape > 0.0)) return std::nullopt;
  return (shape - 1.0) * std::log(x) + shape * std::log(rate) - LogGamma(shape) - rate * x;
}

std::optional<double> GammaDensity(double x, double rate, double shape) {
  const std::optional<double> log_density = LogGammaDensity(x, rate, shape);
  if (!log_density || !(std::abs(*log_density) <= 100.0)) return std::nullopt;
  return std::exp(*log_density);
}

std::optional<double> GammaCdf(double x, double scale, double shape) {
  if (!(x > 0.0 && scale > 0.0 && shape > 0.0)) return std::nullopt;
  return IncompleteGammaRatio(shape, x / scale);
}

std::optional<double> InverseGammaCdf(double p, double scale, double shape) {
  if (!(IsProbability(p) && scale > 0.0 && shape > 0.0)) return std::nullopt;
  const std::optional<double> quantile = numlib::GammaQuantile(shape, p);
  if (!quantile) return std::nullopt;
  return scale * *quantile;
}

std::optional<PoissonPoint> PoissonProbabilities(double count, double mean) {
  if (!(count >= 0.0 && mean > 0.0)) return std::nullopt;
  if (count < 1.0) {
    const double none = std::exp(-mean);
    return PoissonPoint{none, none, 1.0, -none, -none, 0.0};
  }
  const double probability = UnitGammaDensity(count + 1.0, mean);
  const double one_fewer = UnitGammaDensity(count, mean);
  return PoissonPoint{.probability = probability,
                      .at_most = UpperIncompleteGammaRatio(count + 1.0, mean),
                      .at_least = IncompleteGammaRatio(count, mean),
                      .probability_slope = one_fewer - probability,
                      .at_most_slope = -probability,
                      .at_least_slope = one_fewer};
}

std::optional<double> NegativeBinomialProbability(double count, double mean, double theta) {
  constexpr double kLowestLog = -300.0;
  const std::optional<double> p = StoppingProbability(count, mean, theta);
  if (!p) return std::nullopt;
  const double density = numlib::BetaDensity(theta, count + 1.0, *p).value_or(0.0);
  return std::max(density * *p / (theta + count), std::exp(kLowestLog));
}

std::optional<double> NegativeBinomialCdf(double count, double mean, double theta) {
  const std::optional<double> p = StoppingProbability(count, mean, theta);
  if (!p) return std::nullopt;
  return IncompleteBetaRatio(*p, theta, std::floor(count) + 1.0);
}

}  // namespace rorode
