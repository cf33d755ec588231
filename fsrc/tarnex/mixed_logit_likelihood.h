// The mixed logit as the fit maximises it: the draws of the random parameters, the data with the
// attributes of the error components and the mixture of the logit of each situation over them.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "criteria/likelihood.h"
#include "criteria/mixed_likelihood.h"
#include "likelihoods/situations/situation_model.h"
#include "numerics/random/draws.h"
#include "tarnex/attendance_mixed_logit.h"
#include "tarnex/generalized_mixed_logit.h"
#include "tarnex/random_parameters.h"

namespace rorode {

class Engine;
struct ChoiceSample;
struct ModelOptions;

// The mixture of the logit of each situation over the random coefficients, with an individual's
// draws shared by its situations.
// The log likelihood of the answers of ;Attendance alone, which the references of the fit add to
// those of the choices: with every answer as likely as not (a = b = 0, where the fit starts), and
// with the answers of each item at their shares among the individuals (a alone).
struct AnswersAlone {
  double even = 0;
  double shares = 0;
};

struct MixedLogit {
  std::shared_ptr<const ChoiceData> data;
  std::shared_ptr<const SituationModel> logit;
  std::shared_ptr<const MixedLikelihood> mixed;
  std::shared_ptr<const Likelihood> likelihood;  // in the order that the report shows
  std::vector<std::optional<size_t>> places;     // of the mixture's parameters in that order
  DrawMethod method = DrawMethod::Halton;
  bool latin_hypercube = false;  // the shuffled draws of ;MLHS
  DrawPlan plan;                 // of the draws
  EstimationSample individuals;
  // The generalised mixed and the scaled logit, in place of `mixed`, over the logit of each
  // individual's situations.
  std::shared_ptr<const SituationLikelihood> individual_logit;
  std::shared_ptr<const GeneralizedMixedLogit> scaled;
  // The attendance model, in place of `likelihood` and of `mixed` after the fit.
  std::shared_ptr<const AttendanceMixedLogit> attendance;
  std::optional<AnswersAlone> answers_alone;  // of the attendance model
};

// The room that the logit of a situation at a point takes, kept from situation to situation.
struct SituationRoom {
  std::vector<double> utility, gradient, work;
  std::vector<size_t> order;
};

// ln P of situation s of `data` by `logit`, the utility of each row the sum of its attributes
// times `coefficients` (those of the utilities, then of the error components); d ln P / d utility
// of each of its rows is left in room.gradient.
double SituationLogitAt(const SituationModel& logit, const ChoiceData& data, size_t s,
                        VectorView coefficients, SituationRoom& room);

// The data with an attribute for each error component after the others: 1 in the rows of the
// alternatives that carry it.
ChoiceData WithComponents(const ChoiceData& data, const RandomParameters& random);

// The mixed logit of the sample, with its draws, as the fit or the steps at previous estimates
// take it.
MixedLogit MakeMixedLogit(Engine& engine, const ModelOptions& options, const ChoiceSample& sample,
                          const RandomParameters& random, size_t coefficients);

// The individuals of the sample, each a unit of the rows of its situations (those of `data`, the
// sample's layout): weighted by the weight of its last situation, and in the clusters of its
// situations.
EstimationSample IndividualsOf(const ChoiceSample& sample, const ChoiceData& data);

// The attributes of the random parameters written -label turned over: coefficients that are minus
// their laws'.
void TurnSignedColumns(const RandomParameters& random, Matrix& x);

// The draws of the likelihood that the fit maximises: with ;AR1, a term of each random coefficient
// for each situation of an individual; pseudo-random where they would take over 25 Halton
// sequences.
DrawPlan FittedDrawPlan(const RandomParameters& random, const MixedLogit& mixed);

// The likelihood that the fit maximises: with ;AR1, that of the random coefficients that wander
// over the situations of an individual, with draws afresh for each situation, each starting again
// after a situation whose attribute the individual ignored.
std::shared_ptr<const Likelihood> FittedLikelihood(Engine& engine, const RandomParameters& random,
                                                   const MixedLogit& mixed, size_t coefficients,
                                                   const ChoiceSample& sample);

}  // namespace rorode
