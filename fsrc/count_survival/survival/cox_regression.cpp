#include "common/messages.h"
#include "count_survival/survival/survival_command.h"

namespace rorode {

void EstimateCoxRegression(Engine& engine, const ModelOptions&) {
  FailNotAvailable(engine, "The proportional hazards model");
}

}  // namespace rorode
