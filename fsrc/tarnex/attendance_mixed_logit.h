// The mixed logit with a model of the attention that each individual pays to some attributes
// (;Attendance): for item j, the latent l(j) = w(j) + c(j)'z, w(j) standard normal, drawn once for
// the individual, scales the coefficient that the item names by exp(lambda(j) l(j)), and the
// individual's answer in each situation whether they attended to the attribute is a logit in l(j),
//
//   P(answer j) = Lambda(s(j) (a(j) + b(j) l(j))),  s(j) = +1 for a positive answer, -1 otherwise.
//
// The simulated likelihood of an individual is the mean over the draws of the product of the logit
// probabilities of its T situations and of the probabilities of their answers, each to the power
// 1/T. The random coefficients
// are those of the mixed logit: their means shifted by ;RPL, their spreads by ;Hfr, correlated with
// ;Cor; the error components are effects of the individual, their deviations shifted by ;Hfe.
#pragma once

#include <cstddef>
#include <span>

#include "criteria/estimation_sample.h"
#include "criteria/likelihood.h"
#include "likelihoods/situations/situation_model.h"
#include "numerics/linear_algebra.h"
#include "numerics/random/draws.h"
#include "tarnex/random_parameters.h"

namespace rorode {

// The attention of each item of ;Attendance at a point of an individual's draws, which the mixed
// and the generalised mixed logit share.
struct AttentionAtPoint {
  Vector latent;        // l = w + c'z
  Vector loading;       // lambda l
  Vector answer_slope;  // d ln P(answers) / d (a + b l)
  double log_answers = 0;

  // Of the draws w of the items, the individual's answers (the share of its situations whose
  // answer is positive) and z, and the parameters of `random` from `at` on in b; scales the
  // attended coefficients of `beta`.
  void Form(const RandomParameters& random, VectorView b, size_t at, VectorView w,
            VectorView answers, VectorView z, std::span<double> beta);
  // The same, but for the scaling of the coefficients, which Scale does: where the coefficients
  // change over an individual's situations, for each situation.
  void Form(const RandomParameters& random, VectorView b, size_t at, VectorView w,
            VectorView answers, VectorView z);
  void Scale(const RandomParameters& random, std::span<double> beta) const;
  // Adds the attention's part of d ln L / d parameters to `score`, from g = d ln L / d beta at the
  // scaled coefficients `beta`, and makes g d ln L / d the coefficients before the attention.
  void Chain(const RandomParameters& random, VectorView b, size_t at, VectorView z,
             std::span<const double> beta, std::span<double> g, std::span<double> score) const;
  // The two parts of Chain: through the coefficients (for each situation where they change over
  // an individual's situations), and through the answers (once for the individual).
  void ChainCoefficients(const RandomParameters& random, VectorView b, size_t at, VectorView z,
                         std::span<const double> beta, std::span<double> g,
                         std::span<double> score) const;
  void ChainAnswers(const RandomParameters& random, VectorView b, size_t at, VectorView z,
                    std::span<double> score) const;
};

// The values of an individual, read at its first situation: a row for each individual.
struct IndividualAttendanceValues {
  Matrix mean_shifters;       // ;RPL
  Matrix spread_shifters;     // ;Hfr
  Matrix component_shifters;  // ;Hfe
  Matrix answers;             // the share of its situations whose variable of each item is positive
  Matrix covariates;          // z
};

// The parameters: the coefficients of the utilities, the random ones first, and those of `random`
// after them, in its order. The data carry an attribute for each error component after the
// coefficients'. The draws of an individual are its dimensions k for random coefficient k, then
// one for each error component and one for each item of the attendance model. With ;AR1 it is
// the model of coefficients that stay the same over an individual's situations (at the stationary
// spreads), which the steps after the fit take.
class AttendanceMixedLogit : public Likelihood {
 public:
  AttendanceMixedLogit(const EstimationSample& individuals, const ChoiceData& data,
                       const RandomParameters& random, size_t coefficients,
                       IndividualAttendanceValues values, Draws draws);

  TileFunction At(VectorView b) const override;

  const Draws& draws() const { return draws_; }
  // The posterior probabilities of the points of an individual, given its choices and answers.
  Vector Posterior(VectorView b, size_t unit) const;
  // Each coefficient of the utilities, as its attention scales it, and then of the error
  // components, at each point of an individual: a row for each.
  Matrix CoefficientsAtPoints(VectorView b, size_t unit) const;

 private:
  // What does not vary over the draws of an individual: the shifted means, the factors of the
  // spreads and the deviations of the components.
  struct Individual {
    Vector mean, spread_factor, deviation, deviation_factor;
  };
  // The coefficients at a point, with what the chain rule needs of them.
  struct Point {
    Vector value, slope, random_part;  // of the random coefficients, before the attention
    AttentionAtPoint attention;
    Vector coefficients;  // of the attributes, then of the components
  };
  void Prepare(VectorView b, size_t i, Individual& own) const;
  void FormPoint(VectorView b, size_t i, const Individual& own, size_t p, Point& point) const;
  double UnitLogLikelihood(VectorView b, Unit& unit) const;

  const ChoiceData& data_;
  LogitSituations logit_;
  RandomParameters random_;
  size_t coefficients_;
  IndividualAttendanceValues values_;
  Draws draws_;
};

}  // namespace rorode
