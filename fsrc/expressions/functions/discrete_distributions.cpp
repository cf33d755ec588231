/*
 * Computes Poisson, negative binomial, binomial and geometric probabilities, both at a count and
 * up to it, and offers them to CREATE and CALC through one table. The core functions expect a
 * whole count as their first argument, so the table enters them through wrappers that round or
 * truncate it. For CREATE the wrappers also test ranges and put the binomial arguments in order;
 * for CALC the checks in the table entries limit the arguments first.
 */
#include "expressions/functions/discrete_distributions.h"

#include <cmath>
#include <optional>

#include "expressions/functions/registry.h"
#include "numerics/probability/distributions.h"
#include "numerics/probability/special_functions.h"

namespace rorode {
namespace {

using In = const Arguments&;
using enum Check;

Outcome OrBadValue(std::optional<double> value) {
  if (!value) return Fault::BadValue;
  return *value;
}

// ---- Each of these takes a whole count first.

// (count, mean)
template <double PoissonPoint::*kPart>
Outcome Poisson(In x) {
  // One call yields both parts of the point, and the member pointer picks the one that this
  // instantiation returns.
  const auto point = PoissonProbabilities(x.a, x.b);
  if (!point) return Fault::BadValue;
  return (*point).*kPart;
}
constexpr ScalarFunction kPoissonAt = Poisson<&PoissonPoint::probability>;
constexpr ScalarFunction kPoissonUpTo = Poisson<&PoissonPoint::at_most>;

// (count, mean, theta)
Outcome NegativeBinomialAt(In x) { return OrBadValue(NegativeBinomialProbability(x.a, x.b, x.c)); }
Outcome NegativeBinomialUpTo(In x) { return OrBadValue(NegativeBinomialCdf(x.a, x.b, x.c)); }

// (successes, trials, p)
Outcome BinomialAt(In x) {
  // The count has been made whole by now but the trials have not: in CALC, 4.6 successes in 4.8
  // trials become 5 in 4.8 and are refused here.
  if (x.a > x.b || x.b < 1.0) return Fault::BadValue;
  return BinomialProbability(x.a, x.b, x.c);
}

Outcome BinomialUpTo(In x) {
  if (x.a > x.b || x.b < 1.0) return Fault::BadValue;
  // One success in two trials at p = 0.5 gives the ratio at 0.5 with parameters 1 and 2, which is
  // 0.75. When successes equal trials the first parameter would be 0, so the answer 1 is given
  // directly.
  return x.a == x.b ? 1.0 : IncompleteBetaRatio(1.0 - x.c, x.b - x.a, x.a + 1.0);
}

// (the trial of the first success, p)
Outcome GeometricAt(In x) { return x.b * std::exp((x.a - 1.0) * std::log1p(-x.b)); }
// This is 1 - (1 - p)^n, written with expm1 and log1p to keep its digits when p is tiny.
Outcome GeometricUpTo(In x) { return -std::expm1(x.a * std::log1p(-x.b)); }

// ---- The forms in which the languages offer them.

template <ScalarFunction function>
Outcome Rounded(In x) {
  return function({std::round(x.a), x.b, x.c});
}

template <ScalarFunction function>
Outcome Truncated(In x) {
  return function({std::trunc(x.a), x.b, x.c});
}

constexpr double kLargestInCreate = 1000.0;

template <ScalarFunction function>
Outcome CreateCount(In x) {
  // Tested before truncation, so -0.5 is refused instead of becoming 0.
  if (x.a < 0.0 || x.a > kLargestInCreate || x.b > kLargestInCreate) return Fault::BadValue;
  return Truncated<function>(x);
}

// (successes, p, trials)
template <ScalarFunction function>
Outcome CreateBinomial(In x) {
  if (x.b <= 0.0 || x.b >= 1.0 || x.c <= 1.0 || x.c > kLargestInCreate) return Fault::BadValue;
  if (x.a < 0.0 || x.a > x.c) return Fault::BadValue;
  // Swaps p and trials into the order that BinomialAt and BinomialUpTo read.
  return Truncated<function>({x.a, x.c, x.b});
}

constexpr std::array kCount = {NonNegative, Positive, Positive};
constexpr std::array kBinomial = {NonNegative, Positive, Probability};
constexpr LeadingNamelist kFromNamelist = LeadingNamelist::Required;

// NBP is the distribution function in CREATE and the probability in CALC, and NBD the reverse.
constexpr Function kFunctions[] = {
    {"PSD", kInCreate, CreateCount<kPoissonAt>, 2},
    {"PSN", kInCreate, CreateCount<kPoissonUpTo>, 2},
    {"NBD", kInCreate, CreateCount<NegativeBinomialAt>, 3, {}, kFromNamelist},
    {"NBP", kInCreate, CreateCount<NegativeBinomialUpTo>, 3, {}, kFromNamelist},
    {"BND", kInCreate, CreateBinomial<BinomialAt>, 3, {}, kFromNamelist},
    {"BNM", kInCreate, CreateBinomial<BinomialUpTo>, 3, {}, kFromNamelist},

    {"PSD", kInCalc, Rounded<kPoissonAt>, 2, {NonNegative, Positive}},
    {"PSN", kInCalc, Rounded<kPoissonUpTo>, 2, {NonNegative, Positive}},
    {"NBP", kInCalc, Truncated<NegativeBinomialAt>, 3, kCount},
    {"NBD", kInCalc, Truncated<NegativeBinomialUpTo>, 3, kCount},
    {"FNB", kInCalc, Truncated<NegativeBinomialAt>, 3, kCount},
    {"PNB", kInCalc, Truncated<NegativeBinomialUpTo>, 3, kCount},
    {"BND", kInCalc, Rounded<BinomialAt>, 3, kBinomial},
    {"BNM", kInCalc, Rounded<BinomialUpTo>, 3, kBinomial},
    {"GEO", kInCalc, Truncated<GeometricAt>, 2, {AtLeastOne, Probability}},
    {"GEP", kInCalc, Truncated<GeometricUpTo>, 2, {AtLeastOne, Probability}},
};

}  // namespace

double LogChoose(double n, double k) {
  // Works in logarithms because the factorials themselves would overflow. For 2 of 5 it is ln 120
  // - ln 2 - ln 6 = ln 10.
  return LogGamma(n + 1.0) - LogGamma(k + 1.0) - LogGamma(n - k + 1.0);
}

std::span<const Function> DiscreteDistributionFunctions() { return kFunctions; }

}  // namespace rorode
