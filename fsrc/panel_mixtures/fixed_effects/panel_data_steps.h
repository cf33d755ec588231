// The steps of preparing a fixed-effects panel's data, in the order that it takes them: the sample,
// the check of its outcomes, what the kind's family reads and where it starts, and the regressors.
// Only the files of these steps include this.
#pragma once

#include <cstddef>

#include "criteria/estimation_sample.h"
#include "panel_mixtures/fixed_effects/panel_data.h"
#include "panel_mixtures/fixed_effects/panel_kinds.h"

namespace rorode {

class Engine;
struct ModelOptions;

namespace panel_steps {

// A row that misses a value of the model is left out of the group that ;Pds gives it; the groups
// left with none are noted in `data`.
EstimationSample GatherPanelSample(Engine& engine, const ModelOptions& options, PanelData& data);

// The outcome must be one that the kind can describe.
void CheckOutcomes(Engine& engine, const PanelKind& kind, const Series& y);

// The number of outcomes J of an ordered model, whose outcomes are 0 to J - 1.
size_t RequireOrderedOutcome(Engine& engine, const Series& y);

// What the family of the kind reads beside the sample, the notes of its box and the start of its
// pooled model. The limit kinds replace `full` by the sample of their limits.
void SetUpFamily(Engine& engine, const ModelOptions& options, EstimationSample& full,
                 PanelData& data);

// The sample of the fit: the regressors of `full` that the group constants leave, or those of the
// variance of u, with the period effects, the exposure or the general count model.
void SetUpRegressors(Engine& engine, const ModelOptions& options, const EstimationSample& full,
                     PanelData& data);

}  // namespace panel_steps
}  // namespace rorode
