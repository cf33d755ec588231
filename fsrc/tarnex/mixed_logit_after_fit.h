// After the fit of the mixed logit, or at previous estimates: the posterior moments of each
// individual's coefficients, the values kept of each row and the steps of TARNEX.
#pragma once

#include <functional>
#include <span>

#include "common/model_options.h"
#include "criteria/likelihood.h"
#include "estimation/fitted_model.h"
#include "estimation/results/model_report.h"
#include "numerics/matrix.h"
#include "tarnex/choice_model.h"
#include "tarnex/choice_sample.h"
#include "tarnex/choice_set.h"
#include "tarnex/mixed_logit_likelihood.h"
#include "tarnex/random_parameters.h"

namespace rorode {

class Engine;

// The means over the draws of an individual, each situation on its own, of the logit's
// probability of each row, of its utility and of the sum of the exponentials of the utilities of
// its situation.
struct DrawAverages {
  Vector probabilities;
  Vector utilities;
  Vector exponential_sums;
};

// The utilities of the rows of an individual at a point of its draws, from the first row of its
// first situation on, with the number of the point.
using VisitPoint = std::function<void(size_t, std::span<const double>)>;
// Hands each point of individual i to `visit`.
using EachPointOf = std::function<void(size_t i, const VisitPoint& visit)>;

// The data of the choices on which means over the points are conditioned, with the same
// individuals and situations as the data averaged, and what hands on their utilities at each point.
struct GivenChoices {
  const ChoiceData& data;
  const EachPointOf& points;
};

// The means over the points of each individual of `data`, weighted by exp(log_weights); with
// `all`, of the utilities and the sums of exponentials too. With `given`, each situation's point is
// weighted also by the probability that the logit gives there of what was chosen in the situation
// in the data of `given` (of counts and shares, the product of the probabilities to the power of
// each amount): the means are those of the draws given the situation's choices.
DrawAverages MeanOverPoints(const ChoiceData& data, VectorView log_weights, bool all,
                            const EachPointOf& points, const GivenChoices* given = nullptr);

// What ;Prob=, ;Utility=, ;IVB= and the others keep of each row of `layout`, whose data rows are
// `rows`, from the means over the draws (`all` of them): the probabilities simulated, the
// inclusive value ln E, E the mean of the sum of the exponentials of the utilities, and the utility
// ln(E P), or the mean over the draws where E P is not positive; ;Cprob= keeps the probabilities,
// and "Choice" is the alternative of the largest.
SituationPredictions SimulatedRowValues(const ChoiceLayout& layout, std::vector<size_t> rows,
                                        DrawAverages averages, size_t parameter_count);

// Whether the command keeps a value of each row: ;Prob=, ;Utility=, ;Cprob=, ;IVB=, ;IVL=, ;IVT=.
bool KeepsRowValues(const ModelOptions& options);

// The posterior means and standard deviations, over the points of each individual, of each random
// coefficient, as it multiplies the attribute that the data hold, and of minus the ratio of the
// coefficients of each ;WTP= ratio, whose means are kept as absolute values.
struct IndividualMoments {
  Matrix means;  // a row for each individual, a column for each random parameter
  Matrix deviations;
  Matrix ratio_means;  // a column for each ratio
  Matrix ratio_deviations;
  // Of the attendance model, the posterior mean of every coefficient of the utilities, as it
  // multiplies the attribute that the data hold; empty of the others.
  Matrix coefficient_means;
  // Of the willingness to pay space form, the means and deviations of b + eta of each random
  // parameter, which it keeps in place of those of the coefficients.
  Matrix wtp_means;
  Matrix wtp_deviations;
};

// Of the random regret form, the slope of minus the regret of alternative m in its attribute k is
// b(k) times the sum, over the other alternatives present, of the logistic of b(k) times the
// difference of their attribute from m's: the mean over the situations of individual i of `data`
// of the ratio of those sums of the attribute and of the cost of `ratio`, at their coefficients
// `attribute` and `cost`, for its alternative, or the one chosen; situations without it, or with it
// alone, are not counted (0 where none is).
double RegretSlopeRatio(const ChoiceData& data, const ChoiceSet& choices, const WtpRatio& ratio,
                        size_t i, double attribute, double cost);

IndividualMoments MomentsOfIndividuals(const MixedLogit& mixed, const RandomParameters& random,
                                       const ChoiceSet& choices, const Vector& estimates);

// Of the random coefficients that ;Fcn= marks for keeping (all if it marks none), the posterior
// means and deviations in BETA_I and SDBETA_I with ;Par, and of the ;WTP= ratios, WTP_I and
// SDWTP_I.
void KeepIndividualEstimates(Engine& engine, const ModelOptions& options,
                             const ChoiceSample& sample, const MixedLogit& mixed,
                             const RandomParameters& random, const IndividualMoments& moments,
                             ModelReport& report);

// LOGL_OBS of the mixed logit, on the data rows of the sample: on a panel each individual's
// weighted ln L on the last row of its last situation, of single choices each situation's on the
// row of the alternative chosen (of counts or shares, on its last row), and 0 on the other rows.
void KeepLogLikelihoodTerms(Engine& engine, const ModelOptions& options, const ChoiceSample& sample,
                            const MixedLogit& mixed, const Likelihood& likelihood,
                            VectorView estimates);

// On a panel ;Prob=, ;Utility= and ;IVB= keep the values at the individual's coefficients.
bool KeepsRowsAtIndividuals(const ModelOptions& options);

// After the fit, or at previous estimates: the values kept of each row, the descriptive tables and
// the steps of TARNEX. `moments` are of the individuals at `estimates`, if any were taken.
void RunStepsAfterTheFit(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                         const ChoiceSample& sample, const MixedLogit& mixed,
                         const Vector& estimates, const SymmetricMatrix& covariance,
                         const IndividualMoments* moments);

}  // namespace rorode
