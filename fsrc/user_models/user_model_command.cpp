/*
 * Sorts a command on the user's functions to the stage that carries it out, after the checks that
 * several commands share. A linear program and a random parameters model leave early, before the
 * checks of MINIMIZE, because they are told apart by options and not by the command code. What
 * remains goes through one switch. The exit code scalar is set to a failing value before a stage
 * starts, so a run that ends early does not keep the code of an earlier success.
 */
#include "user_models/user_model_command.h"

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/mixture_options.h"
#include "common/options/user_model_options.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "linear/linear_program.h"
#include "user_models/function_ranges.h"
#include "user_models/random_parameters_model.h"
#include "user_models/user_optimization.h"
#include "user_models/user_systems.h"
#include "user_models/wald_functions.h"

namespace rorode {
namespace {
// EXITCODE until an estimation ends well.
constexpr double kNotYetEstimated = 5.0;

// Runs for Minimize alone, after the linear program and the random parameters model have returned,
// so neither of these is asked for ;Fcn= here.
void CheckOptimization(Engine& engine, const ModelOptions& options) {
  const UserModelOptions& user = *options.user_model;
  if (user.evaluate_only && (!options.predictions.fitted || options.predictions.fitted->empty())) {
    Fail(engine, Message::FunctionSetup, "FUNCTION;... needs to include ;Keep=variable name.");
  }
  if (user.nonlinear_least_squares && options.variables.lhs.empty() &&
      options.variables.rh2.empty()) {
    Fail(engine, Message::SpecificationRefused,
         "NLSQ must include ;INST if it does not include ;LHS");
  }
  if (!user.function || user.function->empty()) {
    Fail(engine, Message::FunctionMissing,
         "MINIMIZE/MAXIMIZE needs function definition with ;FCN=...");
  }
}

// A parameter of the user's function is held at its start value by ;Fix alone.
void WarnRestrictionsNotApplied(Engine& engine, const ModelOptions& options) {
  // Both are warnings, not errors: the command goes on without the restrictions.
  if (options.parameters.restrictions) WarnNotApplied(engine, ";Rst");
  if (options.parameters.constraints) WarnNotApplied(engine, ";CML");
}

}  // namespace

void RunUserModelCommand(Engine& engine, const ModelOptions& options) {
  using enum ModelCode;
  const UserModelOptions& user = *options.user_model;
  const ModelCode code = options.code;
  const bool is_range = code == FunctionPlot || code == Solve || code == FunctionIntegral;
  // While a replication is active these commands return at once, before a warning is written or
  // the exit code is touched.
  if (engine.run().IsReplicationActive() && (is_range || user.evaluate_only)) return;
  if (!is_range) WarnRestrictionsNotApplied(engine, options);
  if (code == Minimize && options.method.algorithm == Algorithm::Simplex) {
    return SolveLinearProgram(engine, options);
  }
  if (code == Minimize && options.mixture->kind == MixtureKind::RandomParameters) {
    // Set here as well because this branch returns before the assignment that serves the switch.
    engine.scalars()[scalar::kExitCode] = kNotYetEstimated;
    return RunRandomParametersUserModel(engine, options);
  }
  if (code == Minimize) CheckOptimization(engine, options);
  engine.scalars()[scalar::kExitCode] = kNotYetEstimated;

  switch (code) {
    case Minimize:
      return RunUserOptimization(engine, options);
    case NonlinearSure:
    case Gmm:
      return RunUserSystem(engine, options);
    case FunctionPlot:
    case Solve:
    case FunctionIntegral:
      return RunFunctionRange(engine, options);
    case Wald:
      return RunWaldCommand(engine, options);
    default:
      FailNotAvailable(engine, "This command");
  }
}

}  // namespace rorode
