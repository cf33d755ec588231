#include "common/messages.h"
#include "count_survival/survival/survival_command.h"

namespace rorode {

void EstimateParametricSurvival(Engine& engine, const ModelOptions&) {
  FailNotAvailable(engine, "The parametric survival model");
}

}  // namespace rorode
