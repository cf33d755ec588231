// Logarithms, roundings, and the circular, hyperbolic and gamma functions.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "expressions/functions/registry.h"
#include "expressions/language/arithmetic.h"
#include "numerics/probability/links.h"
#include "numerics/probability/special_functions.h"
#include "numerics/transforms.h"

namespace rorode {
namespace {

using In = const Arguments&;
using enum Check;

// A function of the library that is defined everywhere.
template <double (*function)(double)>
Outcome Total(In x) {
  // The library function is a template argument, so each instantiation is a plain function whose
  // address fits the table.
  return function(x.a);
}

Outcome Logarithm(In x) {
  if (x.a <= 0.0) return Fault::LogDomain;
  return std::log(x.a);
}

Outcome CreateExponential(In x) {
  // Stops well short of the real limit of a double, which exp reaches near 709.
  if (x.a > 300.0) return Fault::ExponentialOverflow;
  return std::exp(x.a);
}

// Overflows where a power does.
Outcome CalcExponential(In x) {
  if (x.a > 600.0) return Fault::ExponentialOverflow;
  return std::exp(x.a);
}

// Refuses only what overflows: a large negative argument has its small result, or 0.
Outcome UserExponential(In x) {
  // About 709.78, worked out once on the first call.
  static const double kLargestArgument = std::log(std::numeric_limits<double>::max());
  if (x.a > kLargestArgument) return Fault::ExponentialOverflow;
  return std::exp(x.a);
}

Outcome SquareRoot(In x) {
  if (x.a < 0.0) return Fault::SquareRootDomain;
  return std::sqrt(x.a);
}

// Refuses 0 as well, where the root has no derivative.
Outcome UserSquareRoot(In x) {
  // Zero has to go because SquareRootSlope, the derivative in the same table entry, divides by the
  // root.
  if (x.a <= 0.0) return Fault::LogDomain;
  return std::sqrt(x.a);
}

// The slopes test nothing themselves. At 0 this one would be infinite, but Logarithm refuses that
// argument.
Outcome LogarithmSlope(In x) { return 1.0 / x.a; }
Outcome SquareRootSlope(In x) { return 0.5 / std::sqrt(x.a); }
Outcome Sine(In x) { return std::sin(x.a); }
Outcome NegatedSine(In x) { return -std::sin(x.a); }
Outcome Cosine(In x) { return std::cos(x.a); }

Outcome IsPositive(In x) { return x.a > 0.0 ? 1.0 : 0.0; }
// A NaN fails the comparison, so it equals nothing, itself included, and IsUnequal then gives 1.
Outcome IsEqual(In x) { return std::abs(x.a - x.b) < kEqualityTolerance ? 1.0 : 0.0; }
// Reads the value without asking for a fault, which holds as long as IsEqual has no way to fail.
Outcome IsUnequal(In x) { return 1.0 - IsEqual(x).value; }
// If either argument is NaN the comparison inside is false and the first argument comes back;
// Maximum does the same.
Outcome Minimum(In x) { return std::min(x.a, x.b); }
Outcome Maximum(In x) { return std::max(x.a, x.b); }

// ---- The logistic function.

Outcome Logit(In x) {
  // Both ends are excluded, since 0 would take the logarithm of 0 and 1 would divide by 0. An
  // argument of 0.8 gives ln 4, about 1.386.
  if (x.a <= 0.0 || x.a >= 1.0) return Fault::NotAProbability;
  return std::log(x.a / (1.0 - x.a));
}

// Exactly 0 or 1 beyond the cut-off.
template <int kCutOff>
Outcome Logistic(In x) {
  // IsPositive supplies the limit on the proper side: with a cut-off of 25, 30 gives 1 and -30
  // gives 0, while 25 itself still goes through the exponential. The larger cut-off of 500 also
  // keeps the exponential finite, at about 1e217.
  if (std::abs(x.a) > kCutOff) return IsPositive(x);
  return 1.0 / (1.0 + std::exp(-x.a));
}

template <int kCutOff>
Outcome LogisticDensity(In x) {
  // Uses the same cut-off as Logistic, which is constant beyond it, so the density serves as its
  // exact slope there too.
  return std::abs(x.a) > kCutOff ? 0.0 : LogisticPdf(x.a);
}

// Needs no cut-off: for a very negative argument the exponential becomes infinite and the quotient
// is 0.
Outcome CalcLogistic(In x) { return 1.0 / (1.0 + std::exp(-x.a)); }
Outcome CalcLogisticDensity(In x) { return LogisticPdf(x.a); }

// ---- Inverse circular and hyperbolic functions.

template <double (*function)(double), Fault kOutside>
Outcome InsideUnit(In x) {
  // Refuses -1 and 1 themselves, where the inverse hyperbolic tangent and its slope are infinite;
  // the arcsine and arccosine lose their end points with them. The fault is a parameter because
  // the languages report different ones.
  if (std::abs(x.a) >= 1.0) return kOutside;
  return function(x.a);
}

template <Fault kOutside>
Outcome ArcCosh(In x) {
  if (x.a < 1.0) return kOutside;
  return std::acosh(x.a);
}

template <Fault kOutside>
Outcome ArcCoshSlope(In x) {
  // Unlike ArcCosh this refuses 1 as well, where the function is 0 but its slope is infinite. The
  // next line dereferences the result without a test and depends on this guard.
  if (x.a <= 1.0) return kOutside;
  return ArcCoshWithDerivative(x.a)->derivative;
}

double ArcSinhSlope(double x) { return ArcSinhWithDerivative(x).derivative; }
// Dereferences without a test, so it must be reached through InsideUnit, as both AT1 entries do.
double ArcTanhSlope(double x) { return ArcTanhWithDerivative(x)->derivative; }
double TanhSlope(double x) { return TanhWithDerivative(x).derivative; }

// Fisher's z, which stays finite at a perfect correlation.
Outcome FisherZ(In x) {
  // The Moderate check in the table lets through sizes up to 70, so arguments beyond a perfect
  // correlation do arrive and are treated as perfect.
  if (x.a >= 1.0) return std::atanh(0.999999);
  return std::atanh(x.a <= -1.0 ? -0.9999999 : x.a);
}

Outcome InverseFisherZ(In x) {
  if (std::abs(x.a) > 150.0) return Fault::ExponentialOverflow;
  return std::tanh(x.a);
}

// ---- The gamma family.

constexpr int kUnbounded = 0;

// kLargest limits the argument, not the result, and is itself allowed: with 57, an argument of 57
// gives 56 factorial and 57.5 is an overflow. The default of 0 switches the limit off.
template <double (*function)(double), int kLargest = kUnbounded>
Outcome OfShape(In x) {
  if (x.a <= 0.0) return Fault::GammaDomain;
  if (kLargest != kUnbounded && x.a > kLargest) return Fault::GammaOverflow;
  return function(x.a);
}

// ln Gamma(x) for x > 0. Up to 1e-9, where LogGamma gives up, -ln x - Euler's constant x is exact
// to the last digit.
double LogGammaOfPositive(double x) {
  constexpr double kSeriesUpTo = 1e-9;
  return x <= kSeriesUpTo ? -std::log(x) - std::numbers::egamma * x : LogGamma(x);
}

// A second argument of 1 or 2 asks for that derivative of the logarithm.
Outcome CalcGamma(In x) {
  // The selector is rounded, so 1.2 counts as 1. A value that rounds to neither 1 nor 2 gives the
  // gamma function itself, not its logarithm.
  if (std::round(x.b) == 1.0) return Digamma(x.a);
  return std::round(x.b) == 2.0 ? Trigamma(x.a) : std::tgamma(x.a);
}

Outcome Beta(In x) { return BetaFunction(x.a, x.b); }

Outcome CreateBeta(In x) {
  // CREATE does not apply the checks of the table, so the signs are tested here; in CALC the two
  // Positive checks do this before Beta is called.
  if (x.a <= 0.0 || x.b <= 0.0) return Fault::LogDomain;
  if (x.a > 38.0 || x.b > 38.0) return Fault::ExponentialOverflow;
  return Beta(x);
}

template <double (*derivative)(double, double)>
Outcome OfBoxCox(In x) {
  // Only the first argument is restricted; the second goes to the derivative as it is.
  if (x.a <= 0.0) return Fault::BoxCoxDomain;
  return derivative(x.a, x.b);
}

constexpr Languages kInCreateAndCalc = kInCreate | kInCalc;

// The checks in an entry bind CALC alone, so a body shared with other languages has to repeat
// them, as Logarithm does with Positive. The last field is the derivative: EXP in user functions
// names itself, and COS names NegatedSine.
constexpr Function kFunctions[] = {
    {"LOG", kEverywhere, Logarithm, 1, {Positive}, LeadingNamelist::No, LogarithmSlope},
    {"EXP", kInCreate, CreateExponential},
    {"EXP", kInCalc, CalcExponential},
    {"EXP", kInUserFunctions, UserExponential, 1, {}, LeadingNamelist::No, UserExponential},
    {"SQR", kInCreateAndCalc, SquareRoot, 1, {NonNegative}},
    {"SQR", kInUserFunctions, UserSquareRoot, 1, {}, LeadingNamelist::No, SquareRootSlope},
    {"ABS", kEverywhere, Total<std::fabs>},
    {"INT", kInCreateAndCalc, Total<std::trunc>},
    {"FIX", kInCreateAndCalc, Total<std::round>},
    {"SGN", kInFormulas, Total<SignOf>},
    {"SGN", kInCalc, IsPositive},
    {"EQL", kInCalc, IsEqual, 2},
    {"NEQ", kInCalc, IsUnequal, 2},
    {"MIN", kInFormulas, Minimum, 2},
    {"MAX", kInFormulas, Maximum, 2},

    {"LGT", kEverywhere, Logit, 1, {Probability}},
    {"LGP", kInCreate, Logistic<25>},
    {"LGP", kInUserFunctions, Logistic<500>, 1, {}, LeadingNamelist::No, LogisticDensity<500>},
    {"LGP", kInCalc, CalcLogistic},
    {"LGD", kInCreate, LogisticDensity<25>},
    {"LGD", kInUserFunctions, LogisticDensity<500>},
    {"LGD", kInCalc, CalcLogisticDensity},

    {"SIN", kEverywhere, Sine, 1, {}, LeadingNamelist::No, Cosine},
    {"COS", kEverywhere, Cosine, 1, {}, LeadingNamelist::No, NegatedSine},
    {"TAN", kInCreateAndCalc, Total<std::tan>},
    {"ATN", kEverywhere, Total<std::atan>},
    {"RSN", kInCreateAndCalc, InsideUnit<std::asin, Fault::BadParameter>, 1, {Correlation}},
    {"RCS", kInCreateAndCalc, InsideUnit<std::acos, Fault::BadParameter>, 1, {Correlation}},

    {"HSN", kEverywhere, Total<std::sinh>},
    {"HCS", kEverywhere, Total<std::cosh>},
    {"HTN", kEverywhere, Total<std::tanh>},
    {"HS1", kEverywhere, Total<std::cosh>},
    {"HC1", kEverywhere, Total<std::sinh>},
    {"HT1", kEverywhere, Total<TanhSlope>},
    {"ASH", kEverywhere, Total<std::asinh>},
    {"AS1", kEverywhere, Total<ArcSinhSlope>},
    {"ACH", kInCreateAndCalc, ArcCosh<Fault::BadValue>, 1, {AtLeastOne}},
    {"ACH", kInUserFunctions, ArcCosh<Fault::BadParameter>},
    {"AC1", kInCreateAndCalc, ArcCoshSlope<Fault::BadValue>, 1, {AtLeastOne}},
    {"AC1", kInUserFunctions, ArcCoshSlope<Fault::BadParameter>},
    {"ATH", kInCreate, InsideUnit<std::atanh, Fault::BadValue>},
    {"ATH", kInUserFunctions, InsideUnit<std::atanh, Fault::BadParameter>},
    {"ATH", kInCalc, FisherZ, 1, {Moderate}},
    {"AT1", kInCreateAndCalc, InsideUnit<ArcTanhSlope, Fault::BadValue>, 1, {Probability}},
    {"AT1", kInUserFunctions, InsideUnit<ArcTanhSlope, Fault::BadParameter>},
    {"ATI", kInCreate, InverseFisherZ},
    {"ATI", kInCalc, Total<std::tanh>},  // any z, so that it undoes ATH

    {"GMA", kInCreate, OfShape<std::tgamma, 57>},
    {"GMA", kInUserFunctions, OfShape<std::tgamma, 70>},
    {"GMA", kInCalc, CalcGamma, 1, {PositiveModerate}},
    {"LGM", kEverywhere, OfShape<LogGammaOfPositive>, 1, {Positive}},
    {"PSI", kInCreate, OfShape<Digamma, 57>},
    {"PSI", kInCalc | kInUserFunctions, OfShape<Digamma>, 1, {Positive}},
    {"PSP", kInCreate, OfShape<Trigamma, 57>},
    {"PSP", kInCalc | kInUserFunctions, OfShape<Trigamma>, 1, {PositiveModerate}},
    {"BTA", kInCreate, CreateBeta, 2},
    {"BTA", kInCalc, Beta, 2, {Positive, Positive}},
    {"BC1", kInCreate, OfBoxCox<BoxCoxFirstDerivative>, 2},
    {"BC2", kInCreate, OfBoxCox<BoxCoxSecondDerivative>, 2},
    {"ERF", kEverywhere, Total<std::erf>},
    {"ERC", kEverywhere, Total<std::erfc>},
};

}  // namespace

std::span<const Function> ElementaryFunctions() { return kFunctions; }

}  // namespace rorode
