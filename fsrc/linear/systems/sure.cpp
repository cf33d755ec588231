#include "linear/systems/sure.h"

#include "common/messages.h"
#include "common/model_options.h"
#include "estimation/optimize.h"

namespace rorode {

void EstimateSure(Engine& engine, const ModelOptions& options) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    const VariableOptions& lists = options.variables;
    if (!lists.equations.empty()) return EstimateEquationSystem(engine, options);
    if (lists.rhs.empty()) Fail(engine, Message::RhsRequired);
    ModelOptions tested = options;
    tested.parameters.impose_test = false;  // These two forms can only test restrictions.
    if (lists.lhs.size() == 1) return EstimatePanelSure(engine, tested);
    EstimateConstrainedSur(engine, tested);
  });
}

}  // namespace rorode
