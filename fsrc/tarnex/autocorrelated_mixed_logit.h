// The mixed logit of a panel whose random coefficients wander over the situations of an individual
// (;AR1): in its situation t,
//
//   b(k, t) = form(mean(k) + delta(k)'z + a(k, t) + lambda(k) |q(k, t)|),
//   e(k, t) = s(k) w(k, t) + sum over m < k of L(k, m) w(m, t),
//   a(k, 1) = e(k, 1) / sqrt(1 - rho(k)^2),   a(k, t) = rho(k) a(k, t - 1) + e(k, t),
//
// with w(k, t) a term of the coefficient's law and q(k, t) a standard normal of a skew normal
// coefficient, drawn afresh for each situation, so that a(k, .) is stationary; L is the Cholesky
// factor below its diagonal with ;Cor. In a situation whose attribute of a random coefficient the
// individual ignored, a(k, t) is 0, so that a(k, t + 1) = e(k, t + 1). The error components are
// effects of the individual, drawn
// once for all its situations. The simulated likelihood of an individual is the mean over the
// draws of the product of the logit probabilities of its situations, in the form of the logit's
// utilities (the random regret model's among them). With ;Attendance, the attention of each item
// is the individual's, drawn once, and scales its coefficient in every situation; the
// probabilities of the answers join the product, as in the attendance model without ;AR1.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "criteria/estimation_sample.h"
#include "criteria/likelihood.h"
#include "criteria/mixed_likelihood.h"
#include "likelihoods/situations/situation_model.h"
#include "numerics/matrix.h"
#include "numerics/random/draws.h"
#include "tarnex/choice_sample.h"
#include "tarnex/random_parameters.h"

namespace rorode {

// The answers to the items of ;Attendance and the z of the attention, a row for each individual.
struct AttendanceOfIndividuals {
  Matrix answers;  // the share of its situations whose variable of each item is positive
  Matrix covariates;
};

// The parameters: the coefficients of the utilities, the random ones first, and those of `random`
// after them, in its order. The data of `situations` (the logit of each situation) carry an
// attribute for each error component after the coefficients'. The draws of situation t of an
// individual are its dimensions t (R + S) + k for random coefficient k and t (R + S) + R + j for
// the j-th skew normal one; those of its error components follow the draws of its longest run of
// situations, and then the attention of each item of ;Attendance.
class AutocorrelatedMixedLogit : public Likelihood {
 public:
  AutocorrelatedMixedLogit(const EstimationSample& individuals,
                           std::shared_ptr<const SituationLikelihood> situations,
                           const RandomParameters& random, size_t coefficients, SeriesList shifters,
                           Draws draws, std::span<const IgnoredInSituation> ignored = {},
                           AttendanceOfIndividuals attendance = {});

  TileFunction At(VectorView b) const override;

  size_t random_count() const { return random_.count(); }
  const Draws& draws() const { return draws_; }

  // The dimensions of the draws of an individual of `periods` situations.
  static size_t Dimensions(const RandomParameters& random, size_t periods) {
    return periods * (random.count() + random.skewed().size()) + random.components.size() +
           (random.attendance ? random.attendance->items.size() : 0);
  }

 private:
  double UnitLogLikelihood(VectorView b, Unit& unit) const;

  std::shared_ptr<const SituationLikelihood> situations_;
  const ChoiceData& data_;
  RandomParameters random_;
  size_t coefficients_;
  std::vector<std::optional<size_t>> skew_of_;  // the skew normal term of each random coefficient
  SeriesList shifters_;  // over the rows, read on the first row of each individual
  size_t periods_;       // the most situations of an individual
  Draws draws_;
  // Of each situation and random coefficient, 1 where its attribute was ignored; empty: none was.
  std::vector<uint8_t> ignored_;
  AttendanceOfIndividuals attendance_;
};

}  // namespace rorode
