/*
 * Computes the log density and two predictions of an outcome that is the smaller or larger of two
 * regressions. A factor `side` of 1 or -1 lets one formula serve both cases. The constructor's
 * five indexes fix the order of the arguments in every lambda here, and Check relies on the same
 * order from the end.
 */
#include "likelihoods/selection/switching_density.h"

#include "likelihoods/limited/normal_terms.h"

namespace rorode {

// Without correlation an empty index keeps the third place, so that rho is 0 and takes no
// parameter.
SwitchingDensity::SwitchingDensity(Series y, SeriesList x1, SeriesList x0, SwitchingRule rule)
    : Density({std::move(x1), std::move(x0),
               rule.correlated ? LinearIndex::Scalar() : LinearIndex(SeriesList()),
               LinearIndex::Scalar(), LinearIndex::Scalar()}),
      y_(std::move(y)),
      rule_(std::move(rule)) {}

void SwitchingDensity::Check(VectorView b) const {
  for (const double sigma : b.last(2)) RequirePositiveScale(sigma);
  // Without correlation this place holds a regression coefficient, which has no such bound.
  if (rule_.correlated) RequireCorrelation(b.last(3).front());
}

double SwitchingDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const double side = rule_.maximum ? 1 : -1;
  return Differentiate<5>(at, [&](auto m1, auto m0, auto rho, auto s1, auto s0) {
    // One regime gives y, and the other lies on the far side of it.
    const auto regime = [&](auto mean, auto sigma, auto other_mean, auto other_sigma) {
      return LogNormalDensity(y_[i], mean, sigma) +
             LogConditionalCdf(side * (y_[i] - other_mean) / other_sigma,
                               side * (y_[i] - mean) / sigma, rho);
    };
    // The regimes exclude each other, so with the regime unknown their densities add up.
    if (rule_.separation.empty()) return LogSumExp(regime(m1, s1, m0, s0), regime(m0, s0, m1, s1));
    return rule_.separation[i] >= 0.5 ? regime(m1, s1, m0, s0) : regime(m0, s0, m1, s1);
  });
}

double SwitchingDensity::Mean(DensityPoint& at) const {
  const double side = rule_.maximum ? 1 : -1;
  return Differentiate<5>(at, [&](auto m1, auto m0, auto rho, auto s1, auto s0) {
    // The spread of y1 - y0, and how far regime 1 is ahead.
    const auto theta = Sqrt(Square(s1) + Square(s0) - 2 * rho * s1 * s0);
    const auto t = side * (m1 - m0) / theta;
    // With means 0, sigmas 1 and rho 0, theta is 1.414 and t is 0, so the larger has mean 1.414 *
    // 0.399 = 0.564 and the smaller -0.564. WeightedRegimes has no such last term and gives 0.
    return m1 * Exp(LogNormalCdf(t)) + m0 * Exp(LogNormalCdf(-t)) +
           side * theta * Exp(LogStandardNormalDensity(t));
  });
}

double SwitchingDensity::WeightedRegimes(DensityPoint& at) const {
  const size_t i = at.observation();
  return Differentiate<5>(at, [&](auto m1, auto m0, auto rho, auto s1, auto s0) {
    using D = decltype(m1);
    // A known regime enters as a constant, so that only m1 and m0 have slopes.
    const D share = rule_.separation.empty()
                        ? RegimeOneProbability(m1, m0, rho, s1, s0, rule_.maximum)
                        : D(rule_.separation[i]);
    return share * m1 + (1.0 - share) * m0;
  });
}

}  // namespace rorode
