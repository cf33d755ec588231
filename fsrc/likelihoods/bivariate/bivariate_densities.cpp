/*
 * Evaluates the log densities and event probabilities of two correlated probits, and of a
 * regression seen only under selection. Each public method hands Differentiate a generic function
 * of the indexes, which also carries the derivatives. The bivariate methods first reduce any
 * variance indexes to standardized ones, then share the same private templates.
 */
#include "likelihoods/bivariate/bivariate_densities.h"

#include "criteria/dual.h"
#include "likelihoods/binary/binary_densities.h"

namespace rorode {
namespace {

constexpr LinkCdf kNormal = LinkCdf::Normal;

// The order here fixes the order of the lambda arguments below, with the correlation last. If only
// one equation has an h, both variance indexes are still added, so there are three indexes or
// five, never four.
std::vector<LinearIndex> IndexesOfBoth(const ProbitIndex& first, const ProbitIndex& second) {
  if (first.h.empty() && second.h.empty()) return {first.x, second.x, LinearIndex::Scalar()};
  return {first.x, second.x, first.h, second.h, LinearIndex::Scalar()};
}

}  // namespace

// heteroscedastic_ must repeat the test in IndexesOfBoth, because it chooses between
// Differentiate<3> and Differentiate<5>.
BivariateProbitDensity::BivariateProbitDensity(SeriesList outcomes,
                                               BivariateObservation observation,
                                               const ProbitIndex& first, const ProbitIndex& second,
                                               CorrelationScale scale)
    : Density(IndexesOfBoth(first, second)),
      outcomes_(std::move(outcomes)),
      observation_(observation),
      scale_(scale),
      heteroscedastic_(!first.h.empty() || !second.h.empty()) {}

// Tests the correlation itself, not the raw parameter: on the unbounded scale a last parameter of
// 2 is tested as tanh(1), about 0.76.
void BivariateProbitDensity::Check(VectorView b) const {
  RequireCorrelation(scale_ == CorrelationScale::Direct ? b.back() : std::tanh(b.back() / 2));
}

template <class Number>
Number BivariateProbitDensity::LogProbability(size_t i, const Number& z1, const Number& z2,
                                              const Number& t) const {
  const bool y1 = outcomes_[0][i] >= 0.5;
  const bool y2 = outcomes_[1][i] >= 0.5;
  // When the outcome that reveals the other is 0, only its own marginal probability counts, and
  // the correlation drops out of the row.
  if (observation_ == BivariateObservation::FirstIfSecond && !y2) return LogCdf(kNormal, -z2);
  if (observation_ == BivariateObservation::SecondIfFirst && !y1) return LogCdf(kNormal, -z1);
  return LogBivariateCell(y1, y2, z1, z2, Correlation(t));
}

template <class Number>
Number BivariateProbitDensity::Correlation(const Number& t) const {
  return scale_ == CorrelationScale::Direct ? t : Tanh(t / 2);
}

double BivariateProbitDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  if (!heteroscedastic_) {
    return Differentiate<3>(at,
                            [&](auto z1, auto z2, auto t) { return LogProbability(i, z1, z2, t); });
  }
  return Differentiate<5>(at, [&](auto xb1, auto xb2, auto hc1, auto hc2, auto t) {
    return LogProbability(i, HeteroscedasticIndex(xb1, hc1), HeteroscedasticIndex(xb2, hc2), t);
  });
}

// Takes the joint cell (1, 1) whatever observation_ says, since the outcomes are not read here.
double BivariateProbitDensity::Mean(DensityPoint& at) const {
  if (!heteroscedastic_) {
    return Differentiate<3>(at, [&](auto z1, auto z2, auto t) {
      return Exp(LogBivariateCell(true, true, z1, z2, Correlation(t)));
    });
  }
  return Differentiate<5>(at, [&](auto xb1, auto xb2, auto hc1, auto hc2, auto t) {
    return Exp(LogBivariateCell(true, true, HeteroscedasticIndex(xb1, hc1),
                                HeteroscedasticIndex(xb2, hc2), Correlation(t)));
  });
}

template <class Number>
Number BivariateProbitDensity::LogEventProbability(const BivariateEvent& event, const Number& z1,
                                                   const Number& z2, const Number& t) const {
  using enum BivariateEvent::Form;
  // Flipping the sign of an index gives the probability of a 0. These marginals also serve as the
  // denominators of the conditional forms, where dividing probabilities becomes subtracting
  // logarithms.
  const Number first = LogCdf(kNormal, event.first ? z1 : -z1);
  const Number second = LogCdf(kNormal, event.second ? z2 : -z2);
  if (event.form == First) return first;
  if (event.form == Second) return second;
  const Number joint = LogBivariateCell(event.first, event.second, z1, z2, Correlation(t));
  if (event.form == FirstGivenSecond) return joint - second;
  if (event.form == SecondGivenFirst) return joint - first;
  return joint;
}

double BivariateProbitDensity::Probability(DensityPoint& at, const BivariateEvent& event) const {
  if (!heteroscedastic_) {
    return Differentiate<3>(
        at, [&](auto z1, auto z2, auto t) { return Exp(LogEventProbability(event, z1, z2, t)); });
  }
  return Differentiate<5>(at, [&](auto xb1, auto xb2, auto hc1, auto hc2, auto t) {
    return Exp(LogEventProbability(event, HeteroscedasticIndex(xb1, hc1),
                                   HeteroscedasticIndex(xb2, hc2), t));
  });
}

// Sigma is next to last and rho last, as the constructor orders the two scalar indexes.
void IncidentalTruncationDensity::Check(VectorView b) const {
  RequirePositiveScale(b[b.size() - 2]);
  RequireCorrelation(b.back());
}

// The density of the standardized residual over sigma, times the chance of selection given that
// residual, over the unconditional chance of selection. With y = 3, x'b = 1 and sigma = 2, e is 1;
// with w'g = 0.2 and rho = 0.6 the conditional index is 0.8 / 0.8 = 1. At rho = 0 the two
// selection terms cancel and a plain normal regression remains.
double IncidentalTruncationDensity::LogDensity(DensityPoint& at) const {
  return Differentiate<4>(at, [&](auto xb, auto wg, auto sigma, auto rho) {
    const auto e = (y_[at.observation()] - xb) / sigma;
    return LogStandardNormalDensity(e) - Log(sigma) +
           LogCdf(kNormal, (wg + rho * e) / Sqrt(1 - Square(rho))) - LogCdf(kNormal, wg);
  });
}

}  // namespace rorode
