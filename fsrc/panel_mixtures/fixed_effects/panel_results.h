// The results that a fixed-effects model stores.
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

// The scalars of the model, MU of an ordered model, the constants as ALPHAFE and the model that
// PARTIALS, SIMULATE and the listings take: at the mean constant, or with each group's own.
void AddStoredResults(Engine& engine, ModelReport& report, const ModelOptions& options,
                      const PanelData& data, const GroupConstantsFit& fit,
                      const SymmetricMatrix& covariance, const Reported& reported,
                      const Reported& shown, const std::optional<FrontierScales>& scales);

}  // namespace rorode
