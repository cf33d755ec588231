/*
 * Both functions pass their arguments on unchanged to the dispatcher in the run control block,
 * which must be set before either is called.
 */
#include "common/command.h"

#include "common/engine.h"
#include "common/run_control.h"

namespace rorode {

void RunNestedCommand(Engine& engine, std::string_view command) {
  engine.run().dispatcher->RunNestedCommand(command);
}

void HandOverTo(Engine& engine, ModelCode model, const ModelOptions& options) {
  engine.run().dispatcher->HandOverTo(model, options);
}

}  // namespace rorode
