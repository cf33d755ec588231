// Random draws. One whose parameters are refused takes nothing from the generator.
#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/output.h"
#include "expressions/calc/call.h"
#include "expressions/create/compiler.h"
#include "expressions/functions/registry.h"
#include "numerics/probability/normal.h"
#include "numerics/random/deviates.h"
#include "numerics/random/generator.h"
#include "numerics/random/halton.h"

namespace rorode {
namespace {

using In = const Arguments&;
using Random = RandomGenerator&;
using enum Check;

constexpr Fault kRefused = Fault::BadValue;

// The count tells an omitted argument from one given as 0, which the callers refuse.
double SecondOrOne(In x) { return x.count > 1 ? x.b : 1.0; }
// A NaN fails both comparisons and so is refused by the callers.
bool IsSmallDegrees(double df) { return df >= 1.0 && df <= 30.0; }

// ---- The normal and its relatives.

Outcome Normal(In x, Random random) {
  if (x.b <= 0.0) return kRefused;
  return x.a + x.b * random.DrawStandardNormal();
}

Outcome Lognormal(In x, Random random) {
  // A refusal by Normal is handed on unchanged. Otherwise the exponent is held within 30 of 0, so
  // the result lies between about 9e-14 and 1e13.
  const Outcome normal = Normal(x, random);
  return normal.ok() ? std::exp(std::clamp(normal.value, -30.0, 30.0)) : normal;
}

Outcome TruncatedNormal(In x, Random random) {
  const double upper = x.count > 1 ? x.b : HUGE_VAL;
  // Keeps the interval at least 0.5 wide and in touch with the middle of the distribution, so that
  // the uniform draw below has room. The limits 1.5 and 2 just pass and leave the range from 0.933
  // to 0.977.
  if (x.a > 1.5 || upper < -1.5 || upper - x.a < 0.5) return kRefused;
  return InverseNormalCdf(
      random.DrawUniformBetween(StandardNormalCdf(x.a), StandardNormalCdf(upper)));
}

Outcome SkewNormal(In x, Random random) {
  // Drawn in its own statement to fix the order of the two draws. C++ leaves the order of operands
  // within an expression open, so the same seed could otherwise give different results.
  const double symmetric = random.DrawStandardNormal();
  return x.a * symmetric + x.b * std::abs(random.DrawStandardNormal());
}

Outcome Cauchy(In, Random random) {
  // The denominator takes the first draw; swapping the two would change the sequence for a given
  // seed.
  const double denominator = random.DrawStandardNormal();
  return random.DrawStandardNormal() / denominator;
}

Outcome ChiSquared(In x, Random random) {
  if (!IsSmallDegrees(x.a)) return kRefused;
  return DrawChiSquared(random, x.a);
}

Outcome StudentT(In x, Random random) {
  if (!IsSmallDegrees(x.a)) return kRefused;
  // The normal is drawn before the chi-squared, and VarianceRatio likewise draws its numerator
  // first.
  const double z = random.DrawStandardNormal();
  return z / std::sqrt(DrawChiSquared(random, x.a) / x.a);
}

Outcome VarianceRatio(In x, Random random) {
  // The limit of 30 applies to the first degrees of freedom; the second need only be at least 1.
  if (!IsSmallDegrees(x.a) || x.b < 1.0) return kRefused;
  const double numerator = DrawChiSquared(random, x.a) / x.a;
  return numerator / (DrawChiSquared(random, x.b) / x.b);
}

// ---- Other continuous distributions.

Outcome Uniform(In x, Random random) {
  if (x.b <= x.a) return kRefused;
  return x.a + (x.b - x.a) * random.DrawUniform();
}

Outcome CalcUniform(In x, Random random) {
  // Takes the ends in either order, so 5 and 2 give 2 + 3u. Equal ends give that value, though a
  // draw is still used, where Uniform refuses them.
  return std::min(x.a, x.b) + std::abs(x.b - x.a) * random.DrawUniform();
}

Outcome Exponential(In x, Random random) {
  if (x.a <= 0.0) return kRefused;
  // Inverts the distribution function. The parameter is the mean, not the rate: a mean of 2 and u
  // = 0.5 give 1.386.
  return -x.a * std::log(random.DrawUniform());
}

Outcome Weibull(In x, Random random) {
  if (x.a <= 0.0 || SecondOrOne(x) <= 0.0) return kRefused;
  // The first argument divides the result and the second is the shape. With 2 for both, a draw
  // whose negated logarithm is 4 gives 4^0.5 / 2 = 1.
  return std::pow(-std::log(random.DrawUniform()), 1.0 / SecondOrOne(x)) / x.a;
}

Outcome Gumbel(In x, Random random) {
  if (SecondOrOne(x) <= 0.0) return kRefused;
  // The first argument is the location and the second the scale; a draw of 1/e returns the
  // location itself.
  return x.a - SecondOrOne(x) * std::log(-std::log(random.DrawUniform()));
}

Outcome Logistic(In, Random random) {
  // Kept in a variable because both places in the quotient must see the same draw.
  const double u = random.DrawUniform();
  return std::log(u / (1.0 - u));
}

Outcome Gamma(In x, Random random) {
  if (x.a <= 0.0 || x.a > 70.0 || SecondOrOne(x) <= 0.0) return kRefused;
  return SecondOrOne(x) * DrawGamma(random, x.a);
}

Outcome Beta(In x, Random random) {
  if (x.a <= 0.0 || x.a > 30.0 || x.b <= 0.0 || x.b > 30.0) return kRefused;
  return DrawBeta(random, x.a, x.b);
}

Outcome InverseGaussian(In x, Random random) {
  if (x.a <= 0.0 || x.b <= 0.0) return kRefused;
  return DrawInverseGaussian(random, x.a, x.b);
}

// Between the two arguments, or between 0 and the only one; between -1 and 1 if they coincide.
Outcome Triangular(In x, Random random) {
  const double u = random.DrawUniform();
  // Inverts a triangle on (-1, 1) with its peak at 0: u = 0.125 gives t = -0.5. For the arguments
  // 2 and 6 the next lines turn that into (8 - 2) / 2 = 3.
  const double t = u <= 0.5 ? std::sqrt(2.0 * u) - 1.0 : 1.0 - std::sqrt(2.0 * (1.0 - u));
  const double width = std::abs(x.b - x.a);
  return width > 1e-6 ? (x.a + x.b + t * width) / 2.0 : t;
}

// ---- Counts.

Outcome Poisson(In x, Random random) {
  // The inversion starts from the probability of 0, and at a mean of 500 that is still a normal
  // double, about 7e-218.
  if (x.a <= 0.0 || x.a > 500.0) return kRefused;
  // The function gives the ratio of the probability of k to that of k - 1. With a mean of 2 the
  // probabilities run 0.135, 0.271, 0.271.
  return InvertCountDistribution(random.DrawUniform(), std::exp(-x.a),
                                 [&](double k) { return x.a / k; });
}

Outcome Binomial(In x, Random random) {
  const double n = x.a;
  const double p = x.b;
  if (n < 1.0 || p <= 0.0 || p >= 1.0) return kRefused;
  // Keeps the starting probability (1 - p)^n far from underflow, and p^n likewise. At p = 0.5, 379
  // trials pass and 380 are refused.
  if (n * std::log(std::min(p, 1.0 - p)) < -263.0) return kRefused;
  return InvertCountDistribution(random.DrawUniform(), std::pow(1.0 - p, n),
                                 [&](double k) { return (n - k + 1.0) / k * p / (1.0 - p); });
}

// The failures before the first success.
Outcome Geometric(In x, Random random) {
  if (x.a <= 0.0 || x.a >= 1.0) return kRefused;
  // With p = 0.5 and u = 0.2 the quotient is 2.32, so there are 2 failures. Here log1p keeps its
  // precision for a small p.
  return std::trunc(std::log(random.DrawUniform()) / std::log1p(-x.a));
}

Outcome NegativeBinomial(In x, Random random) {
  const auto count = DrawNegativeBinomial(random, x.a, x.b, x.count > 2 ? x.c : 2.0);
  if (!count) return Fault::BadParameter;
  return *count;
}

// One of 1, ..., n.
Outcome Integer(In x, Random random) {
  if (x.a < 2.0) return kRefused;
  // For n = 6 a draw of 0.5 gives 4. The minimum catches a product that reaches n, which would
  // otherwise give 7.
  return std::min(std::trunc(random.DrawUniform() * x.a + 1.0), std::ceil(x.a));
}

// Below 2 the answer is 1 and nothing is drawn, where Integer would refuse.
Outcome CalcInteger(In x, Random random) { return x.a < 2.0 ? 1.0 : Integer(x, random); }

double SelectGenerator(const CalcCall& call) {
  const double choice = std::round(call.number(0));
  // A choice other than 1 or 2 changes nothing and prints nothing. The switch acts on the engine's
  // own generator, so later draws from it are affected too.
  if (choice == 1.0 || choice == 2.0) {
    call.engine().table<RandomGenerator>().set_type(choice == 1.0 ? GeneratorType::LEcuyer
                                                                  : GeneratorType::MersenneTwister);
    call.out().Line("('Default random number generator is now ',A)",
                    choice == 1.0 ? "LEcuyer" : "Mersenne Twister");
  }
  return 0.0;
}

// ---- Halton points.

// (index, base)
Outcome Halton(In x) {
  // Ranges are tested before the conversions to integers, which cut off fractions: a base of 2.9
  // is used as 2.
  if (x.b < 2.0 || x.b >= 100.0 || x.a < 1.0 || x.a > 1e9) return Fault::BadParameter;
  // Mirrors the digits of the index about the point: index 6 in base 2 is 110, which becomes
  // 0.011, or 0.375.
  return RadicalInverse(static_cast<std::int64_t>(x.a), static_cast<std::int64_t>(x.b)).value();
}

// (base[, offset]): the index is the observation's place in the sample, plus the offset.
Register HaltonOfObservation(CreateCompiler& compiler, const Node& call) {
  return compiler.EmitOfPosition(call, [](In x, Position at) {
    // CREATE gives the base first, while Halton wants the index first. An offset of 10.7 at
    // observation 5 gives index 15, and a negative offset counts as 0.
    return Halton({.a = at.observation + std::max(std::trunc(x.b), 0.0), .b = x.a});
  });
}

// RNG and RNU mean different things by language: RNG draws a lognormal in CREATE but selects the
// generator in CALC.
constexpr Function kFunctions[] = {
    {"RNN", kInCreate | kInCalc, Normal, 2, {None, Positive}},
    {"RNG", kInCreate, Lognormal, 2},
    {"RNR", kInCreate, TruncatedNormal, {1, 2}},
    {"RNZ", kInCreate, SkewNormal, 2},
    {"RNC", kInCreate, Cauchy},
    {"RNX", kInCreate, ChiSquared},
    {"RNT", kInCreate, StudentT},
    {"RNF", kInCreate, VarianceRatio, 2},
    {"RNU", kInCreate, Uniform, 2},
    {"RNE", kInCreate, Exponential},
    {"RNW", kInCreate, Weibull, {1, 2}},
    {"RNH", kInCreate, Gumbel, {1, 2}},
    {"RNL", kInCreate, Logistic},
    {"RNI", kInCreate, Gamma, {1, 2}},
    {"RNA", kInCreate, Beta, 2},
    {"RNS", kInCreate, InverseGaussian, 2},
    {"RNO", kInCreate, Triangular, {1, 2}},
    {"RNP", kInCreate, Poisson},
    {"RNB", kInCreate, Binomial, 2},
    {"RNM", kInCreate, Geometric},
    {"RNJ", kInCreate, NegativeBinomial, {2, 3}},
    {"RND", kInCreate, Integer},

    {"RNU", kInCalc, CalcUniform, 2},
    {"RND", kInCalc, CalcInteger},
    {"RNG", kInCalc, SelectGenerator},

    {"HLT", kInCalc, Halton, 2},
    {"HLT", kInCreate, HaltonOfObservation, {1, 2}},
};

}  // namespace

std::span<const Function> RandomFunctions() { return kFunctions; }

}  // namespace rorode
