#include "kernel/model_command.h"

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "kernel/for_loop.h"
#include "kernel/interpreter.h"
#include "kernel/model_table.h"
#include "kernel/timer.h"

namespace rorode {
namespace {

// Whatever narrows the sample for one model (IF[...], SKIP) ends with it.
void ParseAndEstimate(Engine& engine, const Command& command) {
  const SampleGuard sample(engine);
  FailNotAvailable(engine, command.verb);
}

// False if the model failed.
bool RunModelOnce(Engine& engine, const Command& command) {
  const ModelTimer timer;
  const size_t failures = engine.run().failures;
  const bool completed = Contain(engine, [&] { ParseAndEstimate(engine, command); });
  timer.Report(engine);
  engine.out().trace().Line("('Exit status for this model command is',F5.1,'.')",
                            engine.scalars()[scalar::kExitCode]);
  return completed && engine.run().failures == failures;
}

}  // namespace

void RunModelCommand(Engine& engine, const Command& command) {
  const auto run_once = [&](const Command& model) { return RunModelOnce(engine, model); };
  if (HasForLoop(command) ? RunForLoop(engine, command, run_once) : run_once(command)) return;
  AbandonCommand();
}

}  // namespace rorode
