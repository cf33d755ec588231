// The two-step models with fixed effects in both equations: a probit of the selection (or of the
// treatment, or of the second outcome) with a constant for every group, then the model of the
// outcome, with its own constants, given that probit's index.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;
struct HeldSelectionEquation;

// SELECT after PROBIT;Hold: the regression of the selected observations, or with ;Treatment that
// of every observation, with the probit's outcome among its regressors.
void EstimateFixedEffectsSelection(Engine& engine, const ModelOptions& options,
                                   const HeldSelectionEquation& held);

// REGRESS;Treatment=d;Rh2=list: the same, with the probit of d on the list fitted here.
void EstimateFixedEffectsTreatment(Engine& engine, const ModelOptions& options);

// BIVARIATEPROBIT: the probit of the first outcome, where the second is seen to be 1 with
// ;Selection, else everywhere.
void EstimateFixedEffectsBivariateProbit(Engine& engine, const ModelOptions& options);

}  // namespace rorode
