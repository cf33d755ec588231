// Transformations of one number, with the derivatives that models need.
#pragma once

#include <optional>

namespace rorode {

// (x^λ - 1) / λ, which is ln x for |λ| < 1e-6, and its first two derivatives in λ. All three are 0
// for a negative x and for x = 0 with a negative λ, and -100,000 for the logarithm of x < 1e-6.
double BoxCoxTransform(double x, double lambda);
double BoxCoxFirstDerivative(double x, double lambda);
double BoxCoxSecondDerivative(double x, double lambda);
// (1 + λy)^(1/λ). Fails where no finite number has the transform y.
std::optional<double> InverseBoxCoxTransform(double y, double lambda);

// asinh(θx) / θ, which is x for |θ| < 1e-5.
double InverseHyperbolicSineTransform(double x, double theta);

struct ValueAndDerivative {
  double value;
  double derivative;
};
ValueAndDerivative SinhWithDerivative(double x);
ValueAndDerivative CoshWithDerivative(double x);
ValueAndDerivative TanhWithDerivative(double x);
ValueAndDerivative ArcSinhWithDerivative(double x);
// Needs x >= 1. The derivative at 1 is infinite.
std::optional<ValueAndDerivative> ArcCoshWithDerivative(double x);
// Needs |x| < 1.
std::optional<ValueAndDerivative> ArcTanhWithDerivative(double x);

// The kernel of unit variance, on |x| <= √5.
double EpanechnikovKernel(double x);

// Whether x is within 1e-4 of 0, 1, 2, ... Negative whole numbers do not pass.
bool IsIntegerValue(double x);

// -1, 0 or 1.
inline double SignOf(double x) { return (x > 0.0) - (x < 0.0); }

}  // namespace rorode
