// What is shown and kept of a fixed-effects model.
#pragma once

#include "estimation/results/model_report.h"
#include "linear/panel/fixed_effects.h"

namespace rorode {

// The box, with the summary of the panel. A two-way model's table ends with its constant.
ModelReport DescribeFixedEffects(const PanelTask& task, const GroupMoments& moments,
                                 const FixedEffects& fit);

// Lists the effects with their standard errors, if ;Output=2 or 4 asks for that.
void ListEffects(const PanelTask& task, const GroupMoments& moments, const Sweep& sweep,
                 const FixedEffects& fit);

// The likelihood-ratio and F tests between the models with and without regressors and effects;
// none for instrumented regressors.
void PrintEffectTests(const PanelTask& task, const GroupMoments& moments, double pooled_squares,
                      const FixedEffects& one_way, const FixedEffects* two_way = nullptr);

// Serves ;List, ;Keep and ;Res.
void ListFixedEffectsPredictions(const PanelTask& task, const FixedEffects& fit);

// The matrix ALPHAFE, of as many effects as it may hold.
NamedMatrix EffectsMatrix(Vector effects);

}  // namespace rorode
