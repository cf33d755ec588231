// The sample selection model with fixed effects in both equations, in two steps.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;
struct HeldSelectionEquation;

// A fixed-effects probit of the selection on the held equation's regressors, then the regression
// of the selected observations, with its own constants, given that probit's index.
void EstimateFixedEffectsSelection(Engine& engine, const ModelOptions& options,
                                   const HeldSelectionEquation& held);

}  // namespace rorode
