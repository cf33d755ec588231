// What a fixed-effects model keeps of each observation: LOGL_OBS, ;Keep=, ;Res=, ;Cprob= and ;List.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "criteria/fit.h"
#include "criteria/parameter_layout.h"
#include "estimation/fitted_model.h"
#include "estimation/results/model_report.h"
#include "numerics/matrix.h"
#include "panel_mixtures/fixed_effects/group_constants.h"
#include "panel_mixtures/fixed_effects/panel_data.h"
#include "panel_mixtures/fixed_effects/panel_report.h"

namespace rorode {

class Engine;
struct ModelOptions;

// LOGL_OBS and the fitted values, residuals and probabilities that ;Keep=, ;Res=, ;Cprob= and ;List
// ask for.
void KeepPanelVariables(Engine& engine, const ModelOptions& options, const PanelData& data,
                        const GroupConstantsFit& fit, const Reported& reported);

}  // namespace rorode
