// The steps of RunChoiceModelPostEstimation, each in a file of its own.
#pragma once

#include "tarnex/choice_post_estimation.h"

namespace rorode {

// ;Simulation with its ;Scenario: the shares of the alternatives, as the model predicts them, with
// the data as they are and with the attributes that the scenarios change. False when the scenario
// was a [PLOT], after which the other steps are not taken.
bool SimulateScenarios(Engine& engine, const ModelOptions& options,
                       const PredictedChoiceModel& fitted);

// ;Effects: the effects of attributes of alternatives on the probabilities, with their tables, the
// variables that keep them and their export.
void ComputeChoiceEffects(Engine& engine, const ModelOptions& options,
                          const PredictedChoiceModel& fitted);

}  // namespace rorode
