/*
 * Carries a covariance from one set of parameters to another through first derivatives, which are
 * found by central differences or, for a single parameter, given by the caller. Estimates and
 * covariance are replaced together; the rest of the fit is left as it was.
 */
#include "criteria/delta_method.h"

#include <algorithm>
#include <cmath>

#include "numerics/linear_algebra.h"

namespace rorode {

double ParameterDifferenceStep(double b, double v) {
  constexpr double kRelative = 1e-4;
  constexpr double kLeast = 1e-6;
  constexpr double kOfStandardError = 0.01;
  // With b at 0 and a standard error of 1e-5 the step is 1e-7; without a variance it is 1e-6.
  const double floor = v > 0 ? std::min(kLeast, kOfStandardError * std::sqrt(v)) : kLeast;
  return std::max(kRelative * std::abs(b), floor);
}
namespace {

// Small beside the standard error, and beside the estimate unless that is nearly zero; yet large
// enough beside the estimate to survive rounding.
double DifferenceStep(double estimate, double standard_error) {
  const double size = std::abs(estimate);
  // With a standard error of 0.01, an estimate of 5 gets a step of 1e-6 and an estimate of 0 gets
  // 1e-9.
  const double scale = std::clamp(size, 1e-3 * standard_error, standard_error);
  return 1e-4 * std::max(scale, 1e-3 * size);
}

}  // namespace

SymmetricMatrix DeltaCovariance(const Matrix& jacobian, const SymmetricMatrix& covariance) {
  return SandwichProduct(jacobian, covariance);
}

DerivedEstimates DeltaMethod(const VectorFunction& f, VectorView b, const SymmetricMatrix& v) {
  Vector values = f(b);
  Matrix jacobian(values.size(), b.size());
  for (size_t j = 0; j < b.size(); ++j) {
    // A parameter without variance keeps a column of zeros and costs no calls of f.
    if (!(v(j, j) > 0)) continue;
    const double step = DifferenceStep(b[j], std::sqrt(v(j, j)));
    Vector above = ToVector(b);
    Vector below = above;
    above[j] += step;
    below[j] -= step;
    // Divided by the distance between the rounded points, which may differ from twice the step.
    SetColumn(jacobian, j, (f(above) - f(below)) / (above[j] - below[j]));
  }
  return {std::move(values), DeltaCovariance(jacobian, v)};
}

Fit Reparameterized(Fit fit, const VectorFunction& reported) {
  DerivedEstimates derived = DeltaMethod(reported, fit.estimates, fit.covariance);
  fit.estimates = std::move(derived.values);
  fit.covariance = std::move(derived.covariance);
  return fit;
}

Fit Reparameterized(Fit fit, size_t parameter, double value, double derivative) {
  fit.estimates[parameter] = value;
  // One element stands for both (parameter, j) and (j, parameter). The diagonal gets the factor
  // here and once more below: a variance of 0.01 with a derivative of 2 becomes 0.04.
  for (size_t j = 0; j < fit.estimates.size(); ++j) fit.covariance(parameter, j) *= derivative;
  fit.covariance(parameter, parameter) *= derivative;
  return fit;
}

}  // namespace rorode
