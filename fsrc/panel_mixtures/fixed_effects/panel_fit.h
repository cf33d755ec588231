// The fit of a fixed-effects model: the slopes and a constant for every group together.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "numerics/matrix.h"
#include "panel_mixtures/fixed_effects/group_constants.h"
#include "panel_mixtures/fixed_effects/panel_data.h"

namespace rorode {

class Engine;
struct ModelOptions;

// Of a frontier: lambda = su / sv beyond this has run off, with sv going to 0.
inline constexpr double kLargestLambda = 1e3;

// The settings of the iteration that the command asks for, with its display of the iterations.
GroupConstantsSettings SettingsFor(Engine& engine, const ModelOptions& options);

// The fit of the slopes and the group constants together, from PanelStart, with the host's display
// of the iterations; it fails unless the fit converged or stopped at the limit of iterations.
// Nothing where the half-normal frontier's maximum likelihood broke down and the method of moments
// took the command over, or where a negative binomial found no overdispersion and the Poisson
// model took it over.
std::optional<GroupConstantsFit> FitPanelModel(Engine& engine, const ModelOptions& options,
                                               const PanelData& data,
                                               const GroupConstantsSettings& settings,
                                               const GroupConstantsFit& pooled);

}  // namespace rorode
