// After the fit of the nonlinear utility logit, or at previous estimates: the posterior moments
// of each individual's random parameters (;Par), its willingness to pay (;WTP=), the values kept
// of each row and the steps of TARNEX.
#pragma once

#include "common/model_options.h"
#include "common/term.h"
#include "estimation/results/model_report.h"
#include "numerics/matrix.h"
#include "tarnex/choice_sample.h"
#include "tarnex/choice_set.h"
#include "tarnex/nonlinear_utility_logit_likelihood.h"
#include "tarnex/random_parameters.h"
#include "tarnex/utility_specification.h"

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

// After the fit, or at previous estimates (an empty covariance): ;Prob=, ;Utility= and the other
// values of each row, the steps of TARNEX (;Simulation with ;Scenario, ;List, ;Effects), then
// ;Describe and ;Crosstab. The probability of a row is the mean, over the draws of its individual,
// of the logit's probability of its situation, each draw weighted by the probability it gives of
// the situation's choice. `reading` gives the variables that the functions
// read, an attribute of every alternative each, as the sample holds them; `scale_shifters` are the
// ;Hfr variables of the scale, which the steps do not change.
void RunNonlinearStepsAfterTheFit(Engine& engine, const ModelOptions& options,
                                  const ChoiceSet& choices, const UtilitySpecification& reading,
                                  const TermList& scale_shifters, const ChoiceSample& sample,
                                  const NonlinearUtilityLogit& likelihood,
                                  const RandomParameters& random, const Vector& estimates,
                                  const SymmetricMatrix& covariance);

}  // namespace rorode
