#include "kernel/model_command.h"

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/options/imputation_options.h"
#include "common/output.h"
#include "common/prepared_moments.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "criteria/fit.h"
#include "data/expand.h"
#include "data/label_commands.h"
#include "data/sample_commands.h"
#include "estimation/fitted_model.h"
#include "estimation/replication/imputation.h"
#include "kernel/for_loop.h"
#include "kernel/interpreter.h"
#include "kernel/model_table.h"
#include "kernel/options/model_set.h"
#include "kernel/options/parse_model_options.h"
#include "kernel/procedures/execute.h"
#include "kernel/timer.h"

namespace rorode {
namespace {

// Whether the command leaves the last model in force, because it fits none of its own.
bool KeepsLastModel(ModelCode model) {
  using enum ModelCode;
  constexpr ModelSet kUseIt{Partials, Simulate,       Decompose, Wald, BinaryChoiceAnalysis,
                            Match,    PropensityMatch};
  constexpr ModelSet kDescribeData{Dstat,     Crosstab, Tables,  Frequencies, Correlation,
                                   Quantiles, Means,    Alpha,   Roster,      Identify,
                                   Spectral,  Kernel,   Classify};
  constexpr ModelSet kPlot{Plot,         MatrixPlot, ScatterMatrixPlot, ContourPlot,
                           FunctionPlot, Histogram,  BoxPlots,          PPlot};
  constexpr ModelSet kOthers{Namelist,          Sort,     Groups,           ReviewTables,
                             ConvertChoiceData, Function, FunctionIntegral, Solve};
  return (kUseIt | kDescribeData | kPlot | kOthers).Contains(model);
}

void Estimate(Engine& engine, const Command& command, const ModelOptions& options) {
  RunControlBlock& run = engine.run();
  const ScopedValue warnings(run.warnings_off, run.warnings_off || options.output.no_warnings);
  const auto quiet = engine.out().Silence(options.output.quiet);
  if (KeepsLastModel(command.model))
    return DispatchModel(engine, options.code, options, command.verb);

  // EXITCODE and the count of failures tell of every fit that fails, however the estimator ends.
  double& exit_code = engine.scalars()[scalar::kExitCode] = 0;
  try {
    DispatchModel(engine, options.code, options, command.verb);
  } catch (const RunStopped&) {
    exit_code = static_cast<int>(ExitStatus::Stopped);
    throw;
  } catch (const CommandError& error) {
    if (error.status()) {
      exit_code = static_cast<int>(*error.status());
    } else if (exit_code == 0) {
      exit_code = static_cast<int>(ExitStatus::NotComputable);
    }
    ++run.failures;
    throw;
  } catch (...) {
    if (exit_code == 0) exit_code = static_cast<int>(ExitStatus::NotComputable);
    ++run.failures;
    throw;
  }
  if (exit_code > static_cast<int>(ExitStatus::IterationLimit)) ++run.failures;
}

// IMPUTE leaves all rows in the sample and SKIP on, as the models that follow it need them.
void PrepareForImputation(Engine& engine, ImputeAction action) {
  if (action == ImputeAction::Delete) return;
  if (action != ImputeAction::List) engine.run().skip_missing = true;
  SampleAllRows(engine);
}

// A fit refused for its options has failed as surely as one that cannot finish, and EXITCODE must
// not go on telling of the model before it: it takes the status that the failure carries.
ModelOptions ParseOptionsOrFail(Engine& engine, const Command& command) {
  try {
    return ParseModelOptions(engine, command.model, command.text);
  } catch (const CommandError& error) {
    if (!KeepsLastModel(command.model)) {
      engine.scalars()[scalar::kExitCode] =
          static_cast<int>(error.status().value_or(ExitStatus::NotComputable));
    }
    throw;
  }
}

// Whatever narrows the sample for one model (IF[...], SKIP) ends with it.
void ParseAndEstimate(Engine& engine, const Command& command) {
  std::optional<SampleGuard> sample;
  // NLCONVERT makes its new rows the sample.
  const bool sets_sample =
      (command.model == ModelCode::Namelist && command.text.starts_with("(NEW")) ||
      command.model == ModelCode::ConvertChoiceData;
  if (!sets_sample) sample.emplace(engine);
  constexpr ModelSet kUseLastDummies{ModelCode::Partials, ModelCode::Simulate, ModelCode::Namelist};
  if (!kUseLastDummies.Contains(command.model)) SubstituteExpandLists(engine);
  if (!KeepsLastModel(command.model)) ClearFittedModel(engine);
  if (command.model == ModelCode::Partials || command.model == ModelCode::Simulate) {
    FindFittedModel(engine);  // drops one that has lost a variable
  }

  const ModelOptions options = ParseOptionsOrFail(engine, command);
  if (command.model == ModelCode::Impute) {
    RunImputeCommand(engine, options, [&] { Estimate(engine, command, options); });
    sample.reset();
    return PrepareForImputation(engine, options.imputation->action);
  }
  Estimate(engine, command, options);
  if (command.model != ModelCode::Sort && engine.data().Find(kEstimationSampleVariable)) {
    MarkSample(engine, kEstimationSampleVariable, engine.sample());
  }
}

// False if the model failed.
bool RunModelOnce(Engine& engine, const Command& command) {
  const ModelTimer timer;
  const size_t failures = engine.run().failures;
  const bool completed = Contain(engine, [&] { ParseAndEstimate(engine, command); });
  engine.table<PreparedMoments>().Drop();
  if (command.model != ModelCode::Sort) {
    if (command.model != ModelCode::Namelist) timer.Report(engine);
    engine.out().trace().Line("('Exit status for this model command is',F5.1,'.')",
                              engine.scalars()[scalar::kExitCode]);
  }
  return completed && engine.run().failures == failures;
}

}  // namespace

void RunModelCommand(Engine& engine, const Command& command) {
  if (command.model == ModelCode::Roster) return RunRosterCommand(engine, command);
  if (RunReplicationSuffix(engine, command)) return;
  const auto run_once = [&](const Command& model) { return RunModelOnce(engine, model); };
  const bool fits = !KeepsLastModel(command.model);
  if (HasForLoop(command) ? RunForLoop(engine, command, fits, run_once) : run_once(command)) return;
  AbandonCommand();
}

}  // namespace rorode
