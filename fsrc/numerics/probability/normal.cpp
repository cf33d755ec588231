/*
 * Computes the standard normal distribution function, its logarithm, its inverse and related
 * slopes on top of Mills' ratio: a tail is the density at |x| times the ratio there, and the cdf
 * is that tail or its complement, by the sign of x. Intervals take one of several routes so that
 * close or remote limits keep their digits, and the quantile picks a rational function by distance
 * from the median. The last functions hold their argument in a range first. Apart from a
 * quadrature rule built on first use, nothing is kept between calls.
 */
#include "numerics/probability/normal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "numerics/lanes.h"
#include "numerics/probability/polynomial.h"
#include "numerics/quadrature.h"

namespace rorode {
namespace {

constexpr double kDensityLimit = 10.0;

// At 7.9 the tail is about 1.4e-15, some 12 times the spacing of doubles just below 1, so 1 - tail
// stays under 1. At -20 Φ is about 2.8e-89, small but not zero.
double HoldForCdf(double x) { return std::clamp(x, kLowestNormalArgument, kHighestNormalArgument); }

double HoldForDensity(double x) { return std::clamp(x, -kDensityLimit, kDensityLimit); }

// Above this y the ratio equals 1/y to double precision, as the next term is smaller by a factor
// y², here 1e20. The cut also keeps the powers up to y^10 finite: near y = 1e31 they would
// overflow and leave infinity over infinity.
constexpr double kAsymptotic = 1e10;

// Mills' ratio (1 - Φ(y)) / φ(y) for 0 <= y <= kAsymptotic: one minimax rational function for the
// whole half line, with a relative error of 4e-16. Its coefficients are positive, so nothing
// cancels.
template <class Number>
[[gnu::always_inline]] inline Number MillsRational(Number y) {
  // At y = 0 the quotient is 255194.79 / 203615.98 = 1.25331, which is √(π/2). The leading
  // coefficients, of degree 9 and 10, are both 1, so it falls off as 1/y.
  constexpr std::array kNumerator{255194.79086327637, 409663.42504336545,
                                  324100.4931038527,  162841.4367861241,
                                  56781.573730646815, 14205.309103999027,
                                  2551.8680720092248, 318.89318046655285,
                                  25.39369860292727,  1.0};
  constexpr std::array kDenominator{203615.98362712437,
                                    489326.17163648474,
                                    547212.5853284824,
                                    376032.0723147281,
                                    176418.96781048956,
                                    59282.65415771785,
                                    14522.202289352927,
                                    2577.261770554744,
                                    319.89318046689044,
                                    25.39369860292659,
                                    1.0};
  return EvaluatePolynomial(kNumerator, y) / EvaluatePolynomial(kDenominator, y);
}

// Mills' ratio for y >= 0.
inline double MillsRatio(double y) { return y > kAsymptotic ? 1.0 / y : MillsRational(y); }

// The far tail is so rare that its lanes are mended only when there are any.
[[gnu::always_inline]] inline Lanes MillsRatio(Lanes y) {
  // Every lane goes through the rational function, even one beyond kAsymptotic where the powers
  // may overflow; the select below then puts 1/y in that lane and leaves the others alone.
  const Lanes ratio = MillsRational(y);
  const auto far = y > kAsymptotic;
  return (far[0] | far[1] | far[2] | far[3]) ? (far ? 1.0 / y : ratio) : ratio;
}

// ln(1 - p) for p <= 1/2. The second term restores what the subtraction rounded away, at a
// fraction of the cost of log1p.
inline double LogOfComplement(double p) {
  // For p = 1e-17 the complement rounds to 1 and its logarithm is 0; the correction (0 - 1e-17) /
  // 1 then gives the right answer, -1e-17.
  const double complement = 1.0 - p;
  return std::log(complement) + ((1.0 - complement) - p) / complement;
}

// The three ranges of Wichura's algorithm AS 241 (Applied Statistics 37, 1988).
double CentralQuantile(double q) {
  constexpr std::array kNumerator{
      3.387132872796366608,  133.14166789178437745, 1971.5909503065514427, 13731.693765509461125,
      45921.953931549871457, 67265.770927008700853, 33430.575583588128105, 2509.0809287301226727};
  constexpr std::array kDenominator{1.0,
                                    42.313330701600911252,
                                    687.1870074920579083,
                                    5394.1960214247511077,
                                    21213.794301586595867,
                                    39307.89580009271061,
                                    28729.085735721942674,
                                    5226.495278852854561};
  // 0.180625 is 0.425², so r runs from 0 at the ends of the central range to 0.180625 at the
  // median. The factor q below makes the result odd about the median and 0 at q = 0.
  const double r = 0.180625 - q * q;
  return q * EvaluatePolynomial(kNumerator, r) / EvaluatePolynomial(kDenominator, r);
}

// Here r is √(-ln tail) up to 5: tails from 0.075, where r is about 1.61, down to about 1.4e-11.
// The result is a magnitude, and the caller puts on the sign.
double NearTailQuantile(double r) {
  constexpr std::array kNumerator{1.42343711074968357734,   4.6303378461565452959,
                                  5.7694972214606914055,    3.64784832476320460504,
                                  1.27045825245236838258,   0.24178072517745061177,
                                  0.0227238449892691845833, 7.7454501427834140764e-4};
  constexpr std::array kDenominator{1.0,
                                    2.05319162663775882187,
                                    1.6763848301838038494,
                                    0.68976733498510000455,
                                    0.14810397642748007459,
                                    0.0151986665636164571966,
                                    5.475938084995344946e-4,
                                    1.05075007164441684324e-9};
  return EvaluatePolynomial(kNumerator, r - 1.6) / EvaluatePolynomial(kDenominator, r - 1.6);
}

// Serves r above 5. The smallest tail that InverseNormalCdf lets through, the least subnormal
// double, gives an r of about 27.3, so the argument is bounded.
double FarTailQuantile(double r) {
  constexpr std::array kNumerator{6.6579046435011037772,     5.4637849111641143699,
                                  1.7848265399172913358,     0.29656057182850489123,
                                  0.026532189526576123093,   0.0012426609473880784386,
                                  2.71155556874348757815e-5, 2.01033439929228813265e-7};
  constexpr std::array kDenominator{1.0,
                                    0.59983220655588793769,
                                    0.13692988092273580531,
                                    0.0148753612908506148525,
                                    7.868691311456132591e-4,
                                    1.8463183175100546818e-5,
                                    1.4215117583164458887e-7,
                                    2.04426310338993978564e-15};
  return EvaluatePolynomial(kNumerator, r - 5.0) / EvaluatePolynomial(kDenominator, r - 5.0);
}

// An interval of the upper half line, measured in units of φ(near) so that nothing underflows.
NormalLogInterval UpperTailInterval(double near, double far) {
  // This is φ(far) / φ(near). Factoring the difference of squares avoids subtracting two large
  // rounded squares, and an infinite far gives exp(-∞) = 0, which drops the second tail.
  const double decay = std::exp(0.5 * (near - far) * (near + far));
  const double mass = MillsRatio(near) - decay * MillsRatio(far);
  // With near = 40 and far infinite, φ(40) is zero as a double, yet mass is about 0.02498 and the
  // logarithm comes to -800 - 0.919 - 3.690 = -804.61.
  return {LogStandardNormalDensity(near) + std::log(mass), 1.0 / mass, decay / mass};
}

// An interval so narrow that the difference of its two tails would lose digits: the density is
// integrated over it directly, in units of φ(lower). Across it the exponent changes by less than
// a quarter, which the rule follows to the last digit.
std::optional<NormalLogInterval> NarrowInterval(double lower, double upper) {
  constexpr double kNarrow = 0.25;
  const double width = upper - lower;
  // The negated test also turns away an infinite width and the NaN of two equal infinities. Limits
  // 1 and 1.1 give 0.1 · 2.1 = 0.21 and are integrated; 3 and 3.1 give 0.1 · 4.1 = 0.41 and are
  // not.
  if (!(width * (1.0 + std::max(std::abs(lower), std::abs(upper))) < kNarrow)) return std::nullopt;
  static const QuadratureRule kRule = GaussLegendre(10);
  const auto exponent = [&](double t) {
    return -t * (lower + 0.5 * t);
  };  // of φ(lower + t)/φ(lower)
  double sum = 0.0;
  for (size_t i = 0; i < kRule.size(); ++i) {
    // The nodes lie in [-1, 1] and are carried to [0, width]; the factor 0.5 · width below is the
    // matching change of measure.
    sum += kRule.weights[i] * std::exp(exponent(0.5 * width * (kRule.nodes[i] + 1.0)));
  }
  const double mass = 0.5 * width * sum;
  return NormalLogInterval{LogStandardNormalDensity(lower) + std::log(mass), 1.0 / mass,
                           std::exp(exponent(width)) / mass};
}

}  // namespace

double StandardNormalDensity(double x) { return kInverseRootTwoPi * std::exp(-0.5 * x * x); }

// For x < 0 the tail is returned unsubtracted, so tiny probabilities keep their relative accuracy.
// At an infinite x both density and ratio are 0, which gives exactly 0 or 1.
double StandardNormalCdf(double x) {
  const double tail = StandardNormalDensity(x) * MillsRatio(std::abs(x));
  return x < 0.0 ? tail : 1.0 - tail;
}

NormalCdfPoint StandardNormalCdfAndDensity(double x) {
  const double density = StandardNormalDensity(x);
  const double tail = density * MillsRatio(std::abs(x));
  return {x < 0.0 ? tail : 1.0 - tail, density};
}

// Doubling the lower tail avoids 1 - Φ(|z|), which would round to 0 at z = 10, where the value is
// about 1.5e-23.
double NormalPValue(double z) { return 2.0 * StandardNormalCdf(-std::abs(z)); }

NormalLogCdf LogNormalCdfWithMills(double x) {
  const double ratio = MillsRatio(std::abs(x));
  // Below 0, Φ is φ times the ratio, so φ cancels from the slope and the density, which may
  // underflow, is never formed.
  if (x < 0.0) return {LogStandardNormalDensity(x) + std::log(ratio), 1.0 / ratio};
  const double density = StandardNormalDensity(x);
  const double tail = density * ratio;
  return {LogOfComplement(tail), density / (1.0 - tail)};
}

// The same as the function of one x, lane by lane, with one exp and one log of numerics/lanes.h.
RORODE_WIDE_VECTORS void LogNormalCdfWithMills(std::span<const double> x, std::span<double> log_cdf,
                                               std::span<double> mills) {
  for (std::size_t place = 0; place < x.size(); place += kLanes) {
    const std::size_t count = std::min(kLanes, x.size() - place);
    const Lanes at = LoadPartial(&x[place], count);
    const auto below = at < 0.0;
    const Lanes ratio = MillsRatio(below ? -at : at);
    const Lanes square = at * at;
    // Below 0, ln Φ = ln φ + ln ratio; above, ln(1 - tail) with the tail φ ratio.
    const Lanes density = kInverseRootTwoPi * Exp(-0.5 * square);
    const Lanes tail = density * ratio;
    const Lanes complement = 1.0 - tail;
    // Choosing the denominator first lets a single logarithm and a single kind of division serve
    // both signs: below 0 the slope is 1 / ratio, above it is density / (1 - tail).
    const Lanes denominator = below ? ratio : complement;
    const Lanes logarithm = Log(denominator);
    const Lanes value = below ? (-0.5 * square - kLogRootTwoPi) + logarithm
                              : logarithm + ((1.0 - complement) - tail) / denominator;
    const Lanes slope = (below ? Broadcast(1.0) : density) / denominator;
    StorePartial(&log_cdf[place], value, count);
    StorePartial(&mills[place], slope, count);
  }
}

RORODE_WIDE_VECTORS void StandardNormalCdfAndDensity(std::span<const double> x,
                                                     std::span<double> cdf,
                                                     std::span<double> density) {
  for (std::size_t place = 0; place < x.size(); place += kLanes) {
    const std::size_t count = std::min(kLanes, x.size() - place);
    const Lanes at = LoadPartial(&x[place], count);
    const auto below = at < 0.0;
    const Lanes value = kInverseRootTwoPi * Exp(-0.5 * at * at);
    const Lanes tail = value * MillsRatio(below ? -at : at);
    StorePartial(&cdf[place], below ? tail : 1.0 - tail, count);
    StorePartial(&density[place], value, count);
  }
}

NormalLogInterval LogNormalInterval(double lower, double upper) {
  if (const std::optional<NormalLogInterval> narrow = NarrowInterval(lower, upper)) return *narrow;
  if (lower >= 0.0) return UpperTailInterval(lower, upper);
  if (upper <= 0.0) {
    // By symmetry P(lower < Z < upper) = P(-upper < Z < -lower). The limit nearer to 0 must come
    // first, so the two ratios come back exchanged.
    const NormalLogInterval mirror = UpperTailInterval(-upper, -lower);
    return {mirror.log_probability, mirror.upper_ratio, mirror.lower_ratio};
  }
  const double at_lower = StandardNormalDensity(lower);
  const double at_upper = StandardNormalDensity(upper);
  // The limits lie on either side of 0, so both tails are small enough to take from 1. An infinite
  // limit adds 0 · 0 = 0.
  const double outside = at_lower * MillsRatio(-lower) + at_upper * MillsRatio(upper);
  return {LogOfComplement(outside), at_lower / (1.0 - outside), at_upper / (1.0 - outside)};
}

double InverseNormalCdf(double p) {
  using Limits = std::numeric_limits<double>;
  const double q = p - 0.5;
  if (std::abs(q) <= 0.425) return CentralQuantile(q);
  // A p of 0 or less becomes the least positive double, and a p of 1 or more is treated as the
  // largest double below 1. On the upper side 1 - p is exact, since p is above 1/2.
  const double tail =
      q < 0.0 ? std::max(p, Limits::denorm_min()) : std::max(1.0 - p, Limits::epsilon() / 2.0);
  const double r = std::sqrt(-std::log(tail));
  // For p = 0.975 the tail is 0.025 and r is about 1.92, so the near range gives 1.96, with the
  // sign of q = 0.475.
  return std::copysign(r <= 5.0 ? NearTailQuantile(r) : FarTailQuantile(r), q);
}

std::optional<NormalQuantile> NormalQuantileAndDensity(double p) {
  if (!(p > 0.0 && p < 1.0)) return std::nullopt;
  const double z = InverseNormalCdf(p);
  return NormalQuantile{z, StandardNormalDensity(z)};
}

double NormalCdf(double x) { return StandardNormalCdf(HoldForCdf(x)); }

NormalPoint NormalCdfWithMills(double x) {
  const double z = HoldForCdf(x);
  const double density = StandardNormalDensity(z);
  const double tail = density * MillsRatio(std::abs(z));
  const double below = z < 0.0 ? tail : 1.0 - tail;
  // Each side comes from the tail directly where it is the small one: 1 - below would keep few
  // digits near z = 7.9. The held range keeps both divisors above 0.
  const double above = z < 0.0 ? 1.0 - tail : tail;
  return {below, density, -density / above, density / below};
}

double NormalPdf(double x) { return StandardNormalDensity(HoldForDensity(x)); }

double NormalPdfDerivative(double x) { return -HoldForDensity(x) * NormalPdf(x); }

double LogNormalPdf(double x) { return LogStandardNormalDensity(HoldForDensity(x)); }

// 1 - Φ(x) = Φ(-x) and φ is even, so the hazard at x is φ / Φ at -x, free of any subtraction in
// the upper tail.
double NormalHazard(double x) { return LogNormalCdfWithMills(-HoldForDensity(x)).mills; }

}  // namespace rorode
