// Densities, distribution functions and quantiles: the normal family, t, chi-squared, F, gamma,
// beta.
#include <algorithm>
#include <array>
#include <cmath>

#include "expressions/calc/call.h"
#include "expressions/functions/registry.h"
#include "numerics/probability/bivariate_normal.h"
#include "numerics/probability/distributions.h"
#include "numerics/probability/normal.h"
#include "numerics/probability/special_functions.h"

namespace rorode {
namespace {

using In = const Arguments&;
using enum Check;

// ---- The standard normal, in CREATE and user functions.

Outcome Cdf(In x) { return NormalCdf(x.a); }
Outcome LogDensity(In x) { return LogStandardNormalDensity(x.a); }

Outcome Density(In x) {
  return StandardNormalDensity(std::clamp(x.a, kLowestNormalArgument, kHighestNormalArgument));
}

Outcome DensitySlope(In x) { return -x.a * Density(x).value; }

// The mean of a standard normal variable kept above a, phi(a) / (1 - Phi(a)), in either tail.
double MeanAboveLimit(double a) { return LogNormalCdfWithMills(-a).mills; }

// Its variance, 1 - m (m - a) with m that mean. In the upper tail m - a cancels, and the continued
// fraction m - a = 1/(a + t), t = 2/(a + 3/(a + 4/(a + ...))), gives the variance as
// (m - a)(t - (m - a)) without it.
double VarianceAboveLimit(double a) {
  constexpr double kFractionFrom = 3.0;
  constexpr int kTerms = 60;  // full precision from 3 on
  if (a <= kFractionFrom) {
    const double mean = MeanAboveLimit(a);
    return 1.0 - mean * (mean - a);
  }
  double t = 0.0;
  for (int k = kTerms; k >= 2; --k) t = k / (a + t);
  const double excess = 1.0 / (a + t);
  return excess * (t - excess);
}

// The moments of a standard normal variable that is kept below x, or above it.
Outcome MeanBelow(In x) { return -MeanAboveLimit(-x.a); }
Outcome MeanAbove(In x) { return MeanAboveLimit(x.a); }
Outcome VarianceBelow(In x) { return VarianceAboveLimit(-x.a); }
Outcome VarianceAbove(In x) { return VarianceAboveLimit(x.a); }

Outcome SelectionLambda(In x) { return -(x.b <= 0.0 ? MeanBelow(x) : MeanAbove(x)).value; }
Outcome SelectionVariance(In x) { return x.b <= 0.0 ? VarianceBelow(x) : VarianceAbove(x); }

Outcome Quantile(In x) {
  if (x.a <= 0.0 || x.a >= 1.0) return Fault::NotAProbability;
  return InverseNormalCdf(x.a);
}

Outcome DensityAtQuantile(In x) {
  const Outcome z = Quantile(x);
  return z.ok() ? StandardNormalDensity(z.value) : z;
}

// ---- The normal of CALC: (x, mean, standard deviation), and 0 unless the last is positive.

Arguments Standardized(In x) { return {.a = (x.a - x.b) / x.c}; }
// An even number of arguments asks for truncation from above.
bool KeepsBelow(In x) { return x.count % 2 == 0; }

Outcome CalcCdf(In x) { return x.c <= 0.0 ? 0.0 : StandardNormalCdf(Standardized(x).a); }
// Beyond the range that CREATE holds its argument in, as CALC's Phi is.
Outcome CalcDensity(In x) { return x.c <= 0.0 ? 0.0 : StandardNormalDensity(Standardized(x).a); }
Outcome ExactCdf(In x) { return StandardNormalCdf(x.a); }

Outcome CalcTruncatedMean(In x) {
  if (x.c <= 0.0) return 0.0;
  return x.b + x.c * (KeepsBelow(x) ? MeanBelow : MeanAbove)(Standardized(x)).value;
}

Outcome CalcTruncatedVariance(In x) {
  if (x.c <= 0.0) return 0.0;
  return x.c * x.c * (KeepsBelow(x) ? VarianceBelow : VarianceAbove)(Standardized(x)).value;
}

Outcome CalcQuantile(In x) { return x.b + x.c * InverseNormalCdf(x.a); }

// ---- The bivariate normal, (x, y, correlation), and the skew normal, (x, scale, slant).

// P(X <= x, Y <= y). Inside the limits of the correlation it comes from its logarithm, which keeps
// its digits far in a joint tail, where under a negative correlation a sum of larger terms cancels.
double BivariateLower(double x, double y, double r) {
  if (r <= -1.0) return std::max(0.0, StandardNormalCdf(x) - StandardNormalCdf(-y));
  if (r >= 1.0) return StandardNormalCdf(std::min(x, y));
  return std::exp(LogBivariateNormalCdfAndSlopes(x, y, r).log_cdf);
}

Outcome BivariateCdf(In x) { return BivariateLower(x.a, x.b, x.c); }

template <double BivariateNormalPoint::*kSlope>
Outcome BivariateSlope(In x) {
  if (std::abs(x.c) >= 1.0) return Fault::BadValue;
  return BivariateNormalCdfAndDerivatives(x.a, x.b, x.c).*kSlope;
}

template <Fault kPerfectCorrelation>
Outcome BivariateDensity(In x) {
  if (std::abs(x.c) >= 1.0) return kPerfectCorrelation;
  const double deviation = std::sqrt((1.0 - x.c) * (1.0 + x.c));  // of y given x
  return StandardNormalDensity(x.a) * StandardNormalDensity((x.b - x.c * x.a) / deviation) /
         deviation;
}

Outcome SkewNormalDensity(In x) {
  const double z = x.a / x.b;
  return 2.0 * StandardNormalDensity(z) * NormalCdf(x.c * z) / x.b;
}

Outcome SkewNormalCdf(In x) {
  return 2.0 * BivariateLower(x.a / x.b, 0.0, -x.c / std::hypot(1.0, x.c));
}

// ---- t, chi-squared and F.

// With the whole part of the degrees of freedom, allowing for rounding.
template <double (*function)(double, double)>
Outcome WithWholeDegrees(In x) {
  const double df = std::trunc(x.b + 0.1);
  if (df < 1.0) return Fault::BadValue;
  return function(x.a, df);
}

// Below 0 the chi-squared density and cdf are 0. At 0 the density is unbounded below 2 degrees of
// freedom, where it cannot be computed.
Outcome ChiSquaredDensity(In x) {
  const double df = std::trunc(x.b + 0.1);
  if (df < 1.0 || (x.a == 0.0 && df < 2.0)) return Fault::BadValue;
  return ChiSquaredPdf(x.a, df);
}

Outcome TCdf(In x) { return StudentTCdf(x.a, std::round(x.b)); }
Outcome TQuantile(In x) { return StudentTQuantile(x.a, std::round(x.b)); }

double FCdf(double x, double n1, double n2) {
  return IncompleteBetaRatio(n1 * x / (n1 * x + n2), n1 / 2.0, n2 / 2.0);
}

// A noncentral distribution is a Poisson mixture of central(j), which has 2j more degrees of
// freedom. The noncentrality is the last argument.
template <class Central>
double Noncentral(const CalcCall& call, Central central) {
  const size_t last = std::min<size_t>(call.size(), 4) - 1;
  const double mean = call.number(last) / 2.0;
  if (mean <= 0.0 || mean >= 30.0) call.FailCheck(last, kNotPositiveLabel);
  double sum = 0.0;
  double weight = std::exp(-mean);
  for (double j = 0.0; j <= mean || weight > 1e-17; weight *= mean / ++j) {
    sum += weight * central(j);
  }
  return sum;
}

double CalcFCdf(const CalcCall& call) {
  const Arguments x = call.numbers();
  const double n1 = std::round(x.b);
  const double n2 = std::round(x.c);
  if (n2 < 1.0) call.FailCheck(2, kBelowOneLabel);
  if (x.count < 4) return FCdf(x.a, n1, n2);
  return Noncentral(call,
                    [&](double j) { return FCdf(x.a * n1 / (n1 + 2.0 * j), n1 + 2.0 * j, n2); });
}

double CalcChiSquaredCdf(const CalcCall& call) {
  const Arguments x = call.numbers();
  const double df = std::round(x.b);
  if (x.count > 3) return CalcFCdf(call);
  if (x.count == 3) {
    return Noncentral(call, [&](double j) { return ChiSquaredCdf(x.a, df + 2.0 * j); });
  }
  return ChiSquaredCdf(x.a, df);
}

Outcome CalcChiSquaredQuantile(In x) { return ChiSquaredQuantile(x.a, std::round(x.b)); }

Outcome CalcFQuantile(In x) { return FQuantile(x.a, std::round(x.b), std::round(x.c)); }

// Kodde and Palm (1986): the upper bounds on the critical value of a test of 1 to 40 inequalities.
using CriticalValues = std::array<double, 40>;
constexpr CriticalValues kMixedChiSquaredAt5 = {
    2.706,  5.138,  7.045,  8.761,  10.371, 11.911, 13.401, 14.853, 16.274, 17.670,
    19.045, 20.401, 21.742, 23.069, 24.384, 25.689, 26.983, 28.268, 29.545, 30.814,
    32.077, 33.333, 34.583, 35.827, 37.066, 38.301, 39.531, 40.756, 41.977, 43.194,
    44.408, 45.618, 46.825, 48.029, 49.229, 50.427, 51.622, 52.814, 54.003, 55.190};
constexpr CriticalValues kMixedChiSquaredAt1 = {
    5.412,  8.273,  10.501, 12.483, 14.325, 16.074, 17.755, 19.384, 20.972, 22.525,
    24.049, 25.549, 27.026, 28.485, 29.927, 31.353, 32.766, 34.167, 35.556, 36.935,
    38.304, 39.664, 41.016, 42.360, 43.696, 45.026, 46.349, 47.667, 48.978, 50.284,
    51.585, 52.881, 54.172, 55.459, 56.742, 58.020, 59.295, 60.566, 61.833, 63.097};

template <const CriticalValues& kTable>
double MixedChiSquaredCriticalValue(const CalcCall& call) {
  const double restrictions = call.number(0);
  if (restrictions > kTable.size()) call.FailCheck(0, kTooBigLabel);
  if (restrictions + 0.1 < 1.0) call.FailCheck(0, kBelowOneLabel);
  return kTable[static_cast<size_t>(restrictions + 0.1) - 1];
}

// ---- Gamma, (x, shape, rate), beta and exponential.

Outcome GammaDistribution(In x) {
  if (x.b > 70.0 || x.c < 0.0) return Fault::BadParameter;
  return x.b > 0.0 && x.c > 0.0 ? IncompleteGammaRatio(x.b, x.c * x.a) : 1.0;
}

Outcome CalcGammaDistribution(In x) { return x.a <= 0.0 ? 0.0 : GammaDistribution(x); }
Outcome CalcGammaQuantile(In x) { return x.c > 0.0 ? GammaQuantile(x.a, x.b) / x.c : 0.0; }

Outcome BetaDistribution(In x) { return IncompleteBetaRatio(x.a, x.b, x.c); }
Outcome CalcBetaQuantile(In x) { return BetaQuantile(x.a, x.b, x.c); }

Outcome BetaDensity(In x) { return BetaPdf(x.a, x.b, x.c); }

// A negative x asks for the beta function itself.
Outcome UserBetaDistribution(In x) {
  if (x.b <= 0.0 || x.b > 40.0 || x.c <= 0.0 || x.c > 40.0) return Fault::BadParameter;
  return x.a < 0.0 ? BetaFunction(x.b, x.c) : BetaDistribution(x);
}

Outcome ExponentialCdf(In x) { return -std::expm1(-x.a * x.b); }

constexpr Languages kInCreateAndCalc = kInCreate | kInCalc;
constexpr std::array kBivariate = {None, None, Correlation};
constexpr std::array kBeta = {Probability, Positive, Positive};
constexpr LeadingNamelist kOrNamelist = LeadingNamelist::Allowed;

constexpr Function kFunctions[] = {
    {"PHI", kInFormulas, Cdf, 1, {}, LeadingNamelist::No, Density},
    {"N01", kInFormulas, Density, 1, {}, LeadingNamelist::No, DensitySlope},
    {"LGF", kInCreateAndCalc, LogDensity},
    {"LMM", kInFormulas, MeanBelow},
    {"LMP", kInFormulas, MeanAbove},
    {"TVM", kInFormulas, VarianceBelow},
    {"TVP", kInFormulas, VarianceAbove},
    {"LMD", kInCreate, SelectionLambda, 2},
    {"TVR", kInCreate, SelectionVariance, 2},
    {"INP", kInFormulas, Quantile},
    {"INF", kInCreate, DensityAtQuantile},

    {"PHI", kInCalc, CalcCdf},
    {"N01", kInCalc, CalcDensity},
    {"TRM", kInCalc, CalcTruncatedMean},
    {"TRV", kInCalc, CalcTruncatedVariance},
    {"NTB", kInCalc, CalcQuantile, 1, {Probability}},
    {"INP", kInCalc, CalcQuantile, 1, {Probability}},
    {"GNN", kInCalc, ExactCdf},
    {"GNI", kInCalc, Quantile, 1, {Probability}},

    {"BVN", kEverywhere, BivariateCdf, 3, kBivariate, kOrNamelist},
    {"BVD", kInCreateAndCalc, BivariateDensity<Fault::BadValue>, 3, kBivariate, kOrNamelist},
    {"BVD", kInUserFunctions, BivariateDensity<Fault::BadParameter>, 3},
    {"BV1", kInCreateAndCalc, BivariateSlope<&BivariateNormalPoint::slope_x>, 3, kBivariate,
     kOrNamelist},
    {"BV2", kInCreateAndCalc, BivariateSlope<&BivariateNormalPoint::slope_y>, 3, kBivariate,
     kOrNamelist},
    {"GNB", kInCalc, BivariateCdf, 3, kBivariate},
    {"FCS", kInCalc, SkewNormalDensity, 3, {None, Positive}},
    {"PCS", kInCalc, SkewNormalCdf, 3, {None, Positive}},

    {"TDD", kInCreateAndCalc, WithWholeDegrees<StudentTPdf>, 2, {None, NonZero}},
    {"TDF", kInCreateAndCalc, WithWholeDegrees<StudentTCdf>, 2, {None, NonZero}},
    {"CDD", kInCreateAndCalc, ChiSquaredDensity, 2, {None, NonZero}},
    {"CDF", kInCreateAndCalc, WithWholeDegrees<ChiSquaredCdf>, 2, {None, NonZero}},
    {"TDS", kInCalc, TCdf, 2, {None, DegreesOfFreedom}},
    {"TTB", kInCalc, TQuantile, 2, {Probability, DegreesOfFreedom}},
    {"CHI", kInCalc, CalcChiSquaredCdf, 2, {Positive, DegreesOfFreedom}},
    {"CTB", kInCalc, CalcChiSquaredQuantile, 2, {Probability, DegreesOfFreedom}},
    {"FDS", kInCalc, CalcFCdf, 3, {Positive, DegreesOfFreedom, DegreesOfFreedom}},
    {"FTB", kInCalc, CalcFQuantile, 3, {Probability, DegreesOfFreedom, DegreesOfFreedom}},
    {"KP5", kInCalc, MixedChiSquaredCriticalValue<kMixedChiSquaredAt5>, 1, {NonZero}},
    {"KP1", kInCalc, MixedChiSquaredCriticalValue<kMixedChiSquaredAt1>, 1, {NonZero}},

    {"GMP", kInCalc, CalcGammaDistribution, 2, {None, Moderate, NonNegative}},
    {"GMP", kInUserFunctions, GammaDistribution, 3},
    {"GTB", kInCalc, CalcGammaQuantile, 2, {Probability, Moderate, NonNegative}},
    {"BDS", kInCalc, BetaDistribution, 3, kBeta},
    {"BDS", kInUserFunctions, UserBetaDistribution, 3},
    {"BDD", kInCalc, BetaDensity, 3, kBeta},
    {"BTB", kInCalc, CalcBetaQuantile, 3, kBeta},
    {"XPN", kInCalc, ExponentialCdf, 2, {NonNegative, Positive}},
};

}  // namespace

std::span<const Function> ContinuousDistributionFunctions() { return kFunctions; }

}  // namespace rorode
