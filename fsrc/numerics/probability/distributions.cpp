#include "numerics/probability/distributions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "numerics/probability/special_functions.h"
#include "numlib/special.h"

namespace rorode {
namespace {

bool IsProbability(double p) { return p > 0.0 && p < 1.0; }

// P(B / (1 - B) <= odds) for a beta variable B, through whichever of B and 1 - B is the smaller.
double BetaOddsCdf(double odds, double a, double b) {
  if (odds <= 1.0) return IncompleteBetaRatio(odds / (1.0 + odds), a, b);
  const double complement = 1.0 / (1.0 + odds);
  if (const std::optional<double> p = numlib::BetaUpper(b, a, complement)) return *p;
  return 1.0 - IncompleteBetaRatio(complement, b, a);
}

// The least positive number that passes a test which all larger ones pass. Positive doubles are
// ordered as their bit patterns are, so this takes 63 halvings whatever the scale.
template <class Test>
double LeastThatPasses(Test passes) {
  std::uint64_t low = 0;
  auto high = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::max());
  while (high - low > 1) {
    const std::uint64_t middle = low + (high - low) / 2;
    (passes(std::bit_cast<double>(middle)) ? high : low) = middle;
  }
  return std::bit_cast<double>(high);
}

// The beta quantile x, as x / (1 - x): both tails of that are free of cancellation.
double BetaQuantileOdds(double p, double a, double b) {
  if (const std::optional<numlib::BetaPoint> point = numlib::BetaQuantile(a, b, p)) {
    return point->x / point->complement;
  }
  return LeastThatPasses([&](double odds) { return BetaOddsCdf(odds, a, b) >= p; });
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
  return BetaOddsCdf(denominator_df / numerator_df / f, denominator_df / 2.0, numerator_df / 2.0);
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
  if (p == 0.5) return 0.0;
  // df / T² is the odds of a beta variable.
  const double odds = BetaQuantileOdds(2.0 * std::min(p, 1.0 - p), df / 2.0, 0.5);
  return std::copysign(std::sqrt(df / odds), p - 0.5);
}

double ChiSquaredQuantile(double p, double df) { return 2.0 * GammaQuantile(p, df / 2.0); }

double FQuantile(double p, double numerator_df, double denominator_df) {
  if (!(IsProbability(p) && numerator_df > 0.0 && denominator_df > 0.0)) return 0.0;
  return BetaQuantileOdds(p, numerator_df / 2.0, denominator_df / 2.0) * denominator_df /
         numerator_df;
}

double GammaQuantile(double p, double shape) {
  return InverseGammaCdf(p, 1.0, shape).value_or(0.0);
}

double BetaQuantile(double p, double a, double b) {
  if (!(IsProbability(p) && a > 0.0 && b > 0.0)) return 0.0;
  return 1.0 / (1.0 + 1.0 / BetaQuantileOdds(p, a, b));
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
  if (const std::optional<double> x = numlib::GammaQuantile(shape, p)) return scale * *x;
  return scale * LeastThatPasses([&](double x) { return IncompleteGammaRatio(shape, x) >= p; });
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
