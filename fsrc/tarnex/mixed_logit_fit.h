// The mixed logit: the logit of each choice situation under draws of the random parameters, the
// draws of an individual shared by all of its situations, fitted from the multinomial logit.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "criteria/fit.h"
#include "criteria/likelihood.h"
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

// tau = 0 is the bound of the scale of the generalised mixed, the scaled and the nonlinear logit,
// sigma = exp(tau w - tau^2/2 ...): on data without heterogeneity of scale their searches run off
// towards it, TauScale, the logarithm of tau, without end. The fit is then taken at the bound, with
// tau held at kTauAtItsBound.
inline constexpr double kTauAtItsBound = 1e-9;

// The fit by the request, where `at_the_bound` gives for the estimates of a search that ended at
// tau's bound the start of the fit there: then the fit from that start, and `taken` is set. A
// singular covariance of a search that did not end there ends the command as the request says.
Fit FitUpToTheBoundOfTau(
    Engine& engine, const FitRequest& request, const EstimationSample& sample,
    const Likelihood& likelihood, const RestrictedStart& start,
    const std::function<std::optional<RestrictedStart>(const Fit&)>& at_the_bound, bool& taken);

// The lines of the box that say that tau is at its bound: TauScale held there, and `gamma`, which
// then has no effect, at its start.
std::vector<std::string> TauAtItsBoundNote(bool gamma);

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
