// After the fit of the nonlinear utility logit, or at previous estimates: the posterior moments
// of each individual's random parameters (;Par), its willingness to pay (;WTP=), and the steps that
// the model does not take yet.
#pragma once

#include "common/model_options.h"
#include "estimation/results/model_report.h"
#include "numerics/matrix.h"
#include "tarnex/choice_sample.h"
#include "tarnex/choice_set.h"
#include "tarnex/nonlinear_utility_logit_likelihood.h"
#include "tarnex/random_parameters.h"

namespace rorode {

class Engine;

// ;Par: the posterior means and deviations of the random parameters (those marked label(.type), or
// all) of each individual in BETA_I and SDBETA_I; ;Par=namelist also writes the means into the
// variables in turn, on every row of the individual's situations.
void KeepIndividualEstimates(Engine& engine, const ModelOptions& options,
                             const ChoiceSample& sample, const EstimationSample& individuals,
                             const NonlinearUtilityLogit& likelihood,
                             const RandomParameters& random, VectorView estimates,
                             ModelReport& report);

// ;WTP=: the ratios of each individual in WTP_I (their absolute values) and SDWTP_I;
// ;WTP(namelist)= also writes the means into the variables in turn, on every row of the
// individual's situations.
void KeepWillingnessToPay(Engine& engine, const ModelOptions& options, const ChoiceSample& sample,
                          const ChoiceSet& choices, const EstimationSample& individuals,
                          const NonlinearUtilityLogit& likelihood, const RandomParameters& random,
                          VectorView estimates, ModelReport& report);

// What the model does not take after its fit yet: a simulation of scenarios, which would stand in
// for the fit,
// ends the command; the other steps are set aside, with a warning.
void RefuseStepsAfterTheFit(Engine& engine, const ModelOptions& options);

}  // namespace rorode
