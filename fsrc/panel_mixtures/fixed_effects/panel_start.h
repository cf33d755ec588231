// Where a fixed-effects model starts: the pooled model, or the values that ;Start gives.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "numerics/matrix.h"
#include "panel_mixtures/fixed_effects/group_constants.h"
#include "panel_mixtures/fixed_effects/panel_data.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The parameters of the density that the model does not estimate: the sigma of the exponential
// duration model, which is 1.
std::vector<bool> FixedOf(const PanelData& data);

// The coefficients of a zero regime or a hurdle: held at the pooled model's values, the first step.
std::vector<bool> HeldOf(const PanelData& data);

// The same model with one constant for all: where the panel model starts.
GroupConstantsFit FitPooled(Engine& engine, const PanelData& data,
                            const GroupConstantsSettings& settings);

// ;Start gives the parameters as they are reported; the search starts from the pooled model's
// otherwise. The group constants may not be restricted.
Vector PanelStart(Engine& engine, const ModelOptions& options, const PanelData& data,
                  const GroupConstantsFit& pooled);

}  // namespace rorode
