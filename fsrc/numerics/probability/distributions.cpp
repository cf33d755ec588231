#include "numerics/probability/distributions.h"

#include <algorithm>
#include <array>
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

// The chance of the event whose theta-th occurrence ends a negative binomial count, and of the
// other. Each is formed apart, since 1 - p loses the digits of a small chance.
struct StoppingChances {
  double stop;
  double go_on;
};
std::optional<StoppingChances> StoppingProbability(double count, double mean, double theta) {
  constexpr double kLeast = 1e-8;
  constexpr double kGreatest = 0.99999999;
  if (!(count >= 0.0 && mean > 0.0 && theta > 0.0) || !std::isfinite(count + mean + theta)) {
    return std::nullopt;
  }
  const double stop = theta / (theta + mean);
  if (stop < kLeast || stop > kGreatest) {
    const double held = std::clamp(stop, kLeast, kGreatest);
    return StoppingChances{held, 1.0 - held};
  }
  return StoppingChances{stop, mean / (theta + mean)};
}

// ln n! less Stirling's approximation ln(√(2πn) (n/e)^n). Its series is short for large n.
double StirlingError(double n) {
  constexpr double kSeriesFrom = 15.0;
  if (n <= kSeriesFrom) {
    return LogGamma(n + 1.0) - (n + 0.5) * std::log(n) + n - 0.5 * std::log(2.0 * std::numbers::pi);
  }
  constexpr std::array kTerms{1.0 / 12, 1.0 / 360, 1.0 / 1260, 1.0 / 1680, 1.0 / 1188};
  const size_t used = n > 500.0 ? 2 : n > 80.0 ? 3 : n > 35.0 ? 4 : 5;
  const double inverse_square = 1.0 / (n * n);
  double sum = 0.0;
  for (size_t i = used; i-- > 0;) sum = kTerms[i] - sum * inverse_square;
  return sum / n;
}

// x ln(x / mean) + mean - x, without the cancellation of its terms when x is near the mean.
double DevianceTerm(double x, double mean) {
  if (!(std::abs(x - mean) < 0.1 * (x + mean))) {
    const double ratio = x / mean;
    const double log_ratio = std::isnormal(ratio) ? std::log(ratio) : std::log(x) - std::log(mean);
    return x * log_ratio + mean - x;
  }
  const double v = (x - mean) / (x + mean);
  double sum = (x - mean) * v;
  double term = 2.0 * x * v;
  for (double j = 3.0;; j += 2.0) {
    term *= v * v;
    const double next = sum + term / j;
    if (next == sum) return sum;
    sum = next;
  }
}

// The chance of x successes in n trials, each with the chance p (q = 1 - p), by Loader's saddle
// point expansion (2000), which keeps full accuracy for any n. Neither count need be whole.
double SaddlePointBinomial(double x, double n, double p, double q) {
  if (!std::isfinite(n)) return 0.0;
  if (x == 0.0) return std::exp(p < 0.1 ? -DevianceTerm(n, n * q) - n * p : n * std::log(q));
  if (x == n) return std::exp(q < 0.1 ? -DevianceTerm(n, n * p) - n * q : n * std::log(p));
  const double log_ratio = StirlingError(n) - StirlingError(x) - StirlingError(n - x) -
                           DevianceTerm(x, n * p) - DevianceTerm(n - x, n * q);
  const double log_spread = std::log(2.0 * std::numbers::pi) + std::log(x) + std::log1p(-x / n);
  return std::exp(log_ratio - 0.5 * log_spread);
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
  // At 0 the density is 1/2 for 2 degrees of freedom, 0 for more, and unbounded for fewer.
  if (x == 0.0 && df == 2.0) return 0.5;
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

double BetaPdf(double x, double a, double b) {
  if (!(IsProbability(x) && a > 0.0 && b > 0.0 && std::isfinite(a + b))) return 0.0;
  // With a - 1 successes in a + b - 2 trials, large shapes keep their accuracy.
  constexpr double kSmallShape = 2.0;
  if (a > kSmallShape && b > kSmallShape) {
    return (a + b - 1.0) * SaddlePointBinomial(a - 1.0, a + b - 2.0, x, 1.0 - x);
  }
  return numlib::BetaDensity(a, b, x).value_or(0.0);
}

double BinomialProbability(double successes, double trials, double p) {
  return SaddlePointBinomial(successes, trials, p, 1.0 - p);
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
  const std::optional<StoppingChances> p = StoppingProbability(count, mean, theta);
  if (!p) return std::nullopt;
  // theta successes, the last of them in the final trial.
  const double probability =
      theta / (theta + count) * SaddlePointBinomial(theta, theta + count, p->stop, p->go_on);
  return std::max(probability, std::exp(kLowestLog));
}

std::optional<double> NegativeBinomialCdf(double count, double mean, double theta) {
  const std::optional<StoppingChances> p = StoppingProbability(count, mean, theta);
  if (!p) return std::nullopt;
  const double more = std::floor(count) + 1.0;
  // I_p(theta, more), from the chance to go on, which is known to full accuracy.
  if (const std::optional<double> cdf = numlib::BetaUpper(more, theta, p->go_on)) return *cdf;
  return IncompleteBetaRatio(p->stop, theta, more);
}

}  // namespace rorode
