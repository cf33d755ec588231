// The mixed logit: the logit of each choice situation under draws of the random parameters, the
// draws of an individual shared by all of its situations, fitted from the multinomial logit.
#pragma once

#include <optional>

#include "estimation/fit_request.h"
#include "estimation/restricted_start.h"
#include "likelihoods/situations/situation_model.h"
#include "tarnex/choice_fit.h"
#include "tarnex/choice_model.h"
#include "tarnex/choice_sample.h"

namespace rorode {

class Engine;
struct ModelOptions;

// An attribute whose random parameter is written -label(...) enters turned over, so that the
// coefficient is minus the law's.
void TurnSignedAttributes(const RandomParameters& random, ChoiceSample& sample);

// Fits the model from the multinomial logit `logit`, reports it and keeps its results.
void FitMixedLogit(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                   const ChoiceSample& sample, const ChoiceBaseline& baseline,
                   const SituationLikelihood& logit, const RestrictedStart& start,
                   FitRequest request, std::optional<double> kept_constants);

// ;Use: the model at the estimates of the last model of the family, which must have as many, in
// place of a fit, with the steps after it.
void SimulateMixedLogit(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                        const ChoiceSample& sample);

}  // namespace rorode
