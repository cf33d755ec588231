#include "panel_mixtures/fixed_effects/nonlinear_panel.h"

#include "common/messages.h"

namespace rorode {

void EstimateNonlinearPanelModel(Engine& engine, const ModelOptions&) {
  FailNotAvailable(engine, "This model with fixed effects");
}

}  // namespace rorode
