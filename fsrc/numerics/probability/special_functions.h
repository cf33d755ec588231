// The gamma and beta functions, their derivatives and their incomplete forms.
#pragma once

#include <optional>

namespace rorode {

// ln Γ(x); -1e30 for x <= 1e-9, and x (ln x - 1) for x > 1e10. From 16 on, within 2.5 units in
// the last place, and the same on every processor.
double LogGamma(double x);

// ln n! = ln Γ(n + 1), for n >= 0. A whole n below 256 is looked up.
double LogFactorial(double n);

// ψ(x) and ψ'(x); 0 for x <= 0.
double Digamma(double x);
double Trigamma(double x);

struct GammaPoint {
  double gamma;  // infinite above 171.6
  double digamma;
  double trigamma;
};
// For negative x as well. Fails at the poles: within 1e-5 of 0, and at the negative integers.
std::optional<GammaPoint> GammaDigammaTrigamma(double x);

// B(a, b); 0 unless both are positive.
double BetaFunction(double a, double b);

// P(a, x), the distribution function of a gamma variable with shape a; 0 for x <= 0.
double IncompleteGammaRatio(double a, double x);
// 1 - P(a, x), accurate where it is small.
double UpperIncompleteGammaRatio(double a, double x);

// I_x(a, b), the beta distribution function; 0 for x <= 0 and 1 for x >= 1.
double IncompleteBetaRatio(double x, double a, double b);

}  // namespace rorode
