#include "user_models/function_ranges.h"

#include "common/messages.h"

namespace rorode {

void RunFunctionRange(Engine& engine, const ModelOptions& /*options*/) {
  FailNotAvailable(engine, "Plots, roots and integrals of user functions");
}

}  // namespace rorode
