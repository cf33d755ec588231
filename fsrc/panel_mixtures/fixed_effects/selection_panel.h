// The two-step models with fixed effects in both equations: a probit of the selection (or of the
// treatment, or of the second outcome) with a constant for every group, then the model of the
// outcome, with its own constants, given that probit's index.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;
struct HeldSelectionEquation;

// SELECT after PROBIT;Hold: the regression of the selected observations.
void EstimateFixedEffectsSelection(Engine& engine, const ModelOptions& options,
                                   const HeldSelectionEquation& held);

// SELECT;Treatment=d: the regression of every observation, with d among its regressors.
void EstimateFixedEffectsTreatment(Engine& engine, const ModelOptions& options);

// BIVARIATEPROBIT: the probit of the first outcome, where the second is seen to be 1 with
// ;Selection, else everywhere.
void EstimateFixedEffectsBivariateProbit(Engine& engine, const ModelOptions& options);

}  // namespace rorode
