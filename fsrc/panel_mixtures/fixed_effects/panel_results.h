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

struct ModelOptions;

// The scalars of the model, MU of an ordered model, the constants as ALPHAFE and, of a binary
// model, the model at the mean constant that PARTIALS, SIMULATE and the listings take.
void AddStoredResults(ModelReport& report, const ModelOptions& options, const PanelData& data,
                      const GroupConstantsFit& fit, const SymmetricMatrix& covariance,
                      const Reported& reported, const Reported& shown,
                      const std::optional<FrontierScales>& scales);

}  // namespace rorode
