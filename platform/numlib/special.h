// Special functions in double precision. An argument outside the domain, or a value that cannot
// be represented, gives nullopt. So do extreme shapes, in the incomplete functions and their
// inverses.
#pragma once

#include <optional>

namespace rorode::numlib {

std::optional<double> Digamma(double x);
std::optional<double> Trigamma(double x);
std::optional<double> Beta(double a, double b);

// The regularised incomplete gamma ratios P(a, x) and Q = 1 - P, the slope of P, and its inverse.
std::optional<double> GammaLower(double a, double x);
std::optional<double> GammaUpper(double a, double x);
std::optional<double> GammaDensity(double a, double x);
std::optional<double> GammaQuantile(double a, double p);

// The regularised incomplete beta ratio I_x(a, b), 1 - I, the slope of I, and its inverse.
std::optional<double> BetaLower(double a, double b, double x);
std::optional<double> BetaUpper(double a, double b, double x);
std::optional<double> BetaDensity(double a, double b, double x);

struct BetaPoint {
  double x = 0.0;
  double complement = 1.0;  // 1 - x, free of cancellation
};
std::optional<BetaPoint> BetaQuantile(double a, double b, double p);

// Γ(a) / Γ(a + delta), which stays accurate where both are huge.
std::optional<double> GammaRatio(double a, double delta);

}  // namespace rorode::numlib
