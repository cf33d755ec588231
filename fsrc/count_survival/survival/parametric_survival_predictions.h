// The predictions of a parametric duration model: the listing of each spell's, and the median
// duration that the model keeps (declared with the command).
#pragma once

#include "count_survival/survival/parametric_survival_model.h"
#include "estimation/criteria/fit.h"

namespace rorode {

// ;List, ;Keep and ;Res: x'b of ln t and its residual, the median duration and S(t) of each spell.
void ListSurvivalPredictions(Engine& engine, const ModelOptions& options,
                             const SurvivalModel& model, const Fit& fit);

}  // namespace rorode
