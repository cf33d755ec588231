// The distributions of a count, each written once for numbers that carry their derivatives.
#pragma once

#include "criteria/dual.h"
#include "likelihoods/counts/count_model.h"

namespace rorode {

// No sum or recursion over outcomes goes further. A result that would need it is NaN.
inline constexpr double kMostCountTerms = 1e5;

// ln Γ(a + n) - ln Γ(a) for a whole n, with its derivatives in a. Accurate for huge a as well.
Derivatives LogRisingFactorial(double a, double n);

template <DualNumber D>
D LogRisingFactorial(const D& a, double n) {
  return Chain(a, LogRisingFactorial(a.value, n));
}

template <DualNumber D>
D LogPoisson(double y, const D& log_mean) {
  const double mean = std::exp(log_mean.value);
  return Chain(log_mean, {y * log_mean.value - mean - LogFactorial(y), y - mean, -mean});
}

// ln P(y) when F(split) is the probability of a regime in which y is always zero.
template <DualNumber D>
D WithExtraZeros(double y, const D& log_probability, LinkCdf link, const D& split) {
  const D counted = LogComplement(link, split) + log_probability;
  return y > 0 ? counted : LogSumExp(LogCdf(link, split), counted);
}

// A count model has at most five indexes.
template <size_t Order>
using CountNumber = Dual<5, Order>;

// One observation's distribution. CountLaw says what each law makes of the parameters.
template <DualNumber D>
struct CountDistribution {
  CountLaw law = CountLaw::Poisson;
  D index;  // ln lambda
  D dispersion;
  D dispersion_index;
  D power;

  // Throws NotComputable outside the range of the generalized Poisson and Box-Cox laws.
  D LogProbability(double y) const;
  D Mean() const;
};

extern template struct CountDistribution<CountNumber<1>>;
extern template struct CountDistribution<CountNumber<2>>;

}  // namespace rorode
