// The mixed logit of a panel whose random coefficients wander over the situations of an individual
// (;AR1): in its situation t,
//
//   b(k, t) = form(mean(k) + delta(k)'z + s(k) v(k, t)),
//   v(k, 1) = w(k, 1) / sqrt(1 - rho(k)^2),   v(k, t) = rho(k) v(k, t - 1) + w(k, t),
//
// with w(k, t) a term of the coefficient's law drawn afresh for each situation, so that v(k, .) is
// stationary and s(k) is the spread of its innovations. The simulated likelihood of an individual
// is the mean over the draws of the product of the logit probabilities of its situations.
#pragma once

#include <memory>
#include <vector>

#include "criteria/estimation_sample.h"
#include "criteria/likelihood.h"
#include "criteria/mixed_likelihood.h"
#include "likelihoods/situations/situation_model.h"
#include "numerics/random/draws.h"

namespace rorode {

// The parameters: the coefficients of the attributes, the random ones first; the shifts of the
// means by the values of `shifters` (those of the first random coefficient first); the spread s(k)
// of each random coefficient; and its rho(k). The draws have a dimension for each coefficient in
// each situation: situation t of the individual, coefficient k, is t R + k.
class AutocorrelatedMixedLogit : public Likelihood {
 public:
  AutocorrelatedMixedLogit(const EstimationSample& individuals, const ChoiceData& data,
                           std::vector<CoefficientForm> forms, SeriesList shifters, Draws draws);

  TileFunction At(VectorView b) const override;

  size_t random_count() const { return forms_.size(); }
  const Draws& draws() const { return draws_; }

 private:
  double UnitLogLikelihood(VectorView b, Unit& unit) const;

  const ChoiceData& data_;
  LogitSituations logit_;
  std::vector<CoefficientForm> forms_;
  SeriesList shifters_;  // over the rows, read on the first row of each individual
  Draws draws_;
};

}  // namespace rorode
