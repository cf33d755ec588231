// The generalised mixed logit and the scaled logit: the logit of each choice situation at an
// individual's coefficients
//
//   beta(i) = sigma(i) b(i) + (gamma + (1 - gamma) sigma(i)) eta(i),
//   sigma(i) = exp(tau w(i) - tau^2 / 2 + theta'h(i)),  tau = exp(TauScale + phi'z(i)),
//
// with b(i) the means of the random parameters (shifted by ;RPL=) and eta(i) their random parts,
// mixed over the draws of the random terms and of the standard normal w, which an individual's
// situations share. The coefficients that are not random keep their values. The scaled logit scales
// every coefficient and has no random parts (and no gamma); its ;Hft shifters move sigma(i), as
// exp(phi'z(i)), in place of tau, and it has no ;Hfr shifters. In the willingness to pay space
// form sigma(i) stands multiplied by a + s d(i), a draw d of the individual's own, and gamma is 0.
// Without a scale (of `random`) sigma(i) is 1: the mixed logit of the coefficients, in the form
// of the logit's utilities (the random regret model's among them), whose ;Hfr shifters move the
// term s(k) v(k) of the spread of each random parameter, as exp(theta(k)'h(i)), not its Cholesky
// or skew normal terms.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "criteria/likelihood.h"
#include "likelihoods/situations/situation_model.h"
#include "numerics/matrix.h"
#include "numerics/random/draws.h"
#include "tarnex/random_parameters.h"

namespace rorode {

// The values that move an individual's coefficients and scale, read at its first situation: the
// ;RPL= shifters of the means, the ;Hfr= shifters of the scale (of the spreads without a scale)
// and the ;Hft= shifters of tau.
struct IndividualShifters {
  Matrix means;   // a row for each individual
  Matrix scales;  // likewise
  Matrix taus;    // likewise
  // ;Attendance: the answer of each item and the z of the attention, likewise.
  Matrix answers;
  Matrix attention;
};

// The parameters are the coefficients of the utilities, then those of `random`, in their order. A
// skew normal random parameter adds lambda |w| to its random part.
class GeneralizedMixedLogit : public Likelihood {
 public:
  // The units are the individuals, as groups of their rows; `logit` has them as groups of their
  // situations. The draws have a dimension for each random parameter and then one for w.
  GeneralizedMixedLogit(Units individuals, const SituationLikelihood& logit,
                        const RandomParameters& random, Draws draws, IndividualShifters shifters);

  TileFunction At(VectorView b) const override;

  const Draws& draws() const { return draws_; }
  const IndividualShifters& shifters() const { return shifters_; }
  // The same model, with its draws, at other values of its shifters.
  std::shared_ptr<const GeneralizedMixedLogit> WithShifters(IndividualShifters shifters) const {
    auto changed = std::make_shared<GeneralizedMixedLogit>(*this);
    changed->shifters_ = std::move(shifters);
    return changed;
  }
  // The posterior probabilities of the points of an individual, at b.
  Vector Posterior(VectorView b, size_t unit) const;
  // Each coefficient of the utilities at each point of an individual: a row for each coefficient.
  Matrix CoefficientsAtPoints(VectorView b, size_t unit) const;
  // Of the willingness to pay space form, b + eta of each random parameter at each point of an
  // individual: a row for each random parameter.
  Matrix WtpAtPoints(VectorView b, size_t unit) const;
  // sigma(i) at each point of an individual.
  Vector ScalesAtPoints(VectorView b, size_t unit) const;

 private:
  struct Point;
  // The coefficients at point p, with what the chain rule needs of them.
  void FormPoint(VectorView b, size_t unit, size_t p, Point& point) const;
  // Those of the random parameters, at the scale and gamma of the point.
  void FormCoefficients(VectorView b, size_t unit, size_t p, const ScaleHeterogeneity& scale,
                        Point& point) const;
  // Of ;Attendance: the attention of each item at the point scales its coefficient, and adds the
  // log probability of the individual's answers.
  void ApplyAttention(VectorView b, size_t unit, size_t p, Point& point) const;
  // Its part of d ln L / d parameters, and g made d ln L / d the coefficients before the attention.
  void AttentionChainRule(VectorView b, const Point& point, size_t unit, std::span<double> g,
                          std::span<double> score) const;
  // d ln L / d parameters from g = d ln L / d coefficients at the point.
  void ChainRule(const Point& point, size_t unit, std::span<const double> g,
                 std::span<double> score) const;
  double UnitLogLikelihood(VectorView b, Unit& unit, SituationLikelihood::Work& work,
                           Vector* posterior) const;

  const SituationLikelihood& logit_;
  const RandomParameters& random_;
  Draws draws_;
  IndividualShifters shifters_;
  size_t coefficients_ = 0;
  std::vector<size_t> skewed_;  // the random parameters of skew normal law
};

}  // namespace rorode
