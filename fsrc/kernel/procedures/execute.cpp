/*
 * Runs stored commands again and again until the passes are used up, an exit test is met, an error
 * flag stops them or the user does. RunExecuteCommand gets its plan from the command text, and
 * RunReplicationSuffix builds one from a model command that ends in a bootstrap request; both pass
 * it to RunPlan. There ProcedureRun makes the passes and returns an Ending, whose message RunPlan
 * shows. The commands and the loop share the engine's sample, scalars, loop variable and
 * run().procedure, which also tells that a procedure is running and so prevents nesting.
 */
#include "kernel/procedures/execute.h"

#include "common/engine.h"
#include "common/list_tables.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "common/text.h"
#include "estimation/replication/multiple_imputation.h"
#include "expressions/condition.h"
#include "kernel/procedures/execute_plan.h"
#include "kernel/procedures/program.h"

namespace rorode {
namespace {

// How a run ends: with a message to the user, or without one.
struct Ending {
  // An empty text is still a message: RunPlan then writes blank lines, while no value makes it
  // return at once.
  std::optional<std::string> message;
};

const char* const kAllPassesRun = "Maximum repetitions of PROC";

std::optional<ScalarId> LoopScalarOf(const ExecutePlan& plan) {
  const auto* loop = std::get_if<ScalarLoop>(&plan.loop);
  return loop ? std::optional(loop->scalar) : std::nullopt;
}

class ProcedureRun {
 public:
  // The plan is held by reference and must outlive the run. Its own repetition count is only the
  // starting point: resampling or imputation, when present, replaces it with the number of passes
  // it needs.
  ProcedureRun(Engine& engine, const ExecutePlan& plan)
      : engine_(engine),
        run_(engine.run()),
        out_(engine.out()),
        plan_(plan),
        program_(engine, plan.commands, LoopScalarOf(plan)),
        passes_(plan.repetitions) {
    if (plan.resampling) passes_ = resampling_.emplace(engine, *plan.resampling).passes();
    if (plan.imputation) {
      passes_ = imputation_
                    .emplace(engine, plan.imputation->model_names, plan.repetitions,
                             plan.imputation->shows_progress)
                    .passes();
    }
  }

  Ending RunPasses() {
    ExecutionTrace& trace = out_.trace();
    trace.Line("('This begins',I5,' repetitions. The first is shown.')", passes_);
    const size_t first_line = trace.line_number;
    // Setting this is what marks a procedure as running. It and the scoped values below last until
    // RunPasses returns or throws.
    const ScopedValue state(run_.procedure, ProcedureRunState{.loop_scalar = LoopScalarOf(plan_)});
    const ScopedValue repetition(trace.repetition, 0);
    const ScopedValue variable(engine_.namelists().loop_variable, std::nullopt);
    const ScopedValue debug(run_.debug, plan_.echoes);
    const auto silence = out_.Silence(plan_.silent);
    std::optional<ProgressDisplay> progress;
    if (passes_ > 1) progress.emplace(engine_.host(), passes_);

    // The loop has no bound of its own, because a run that asks the user may go past passes_.
    // EndProcedurePass has to end it.
    for (size_t pass = 1;; ++pass) {
      run_.procedure->pass = trace.repetition = pass;
      // Puts the trace back to the same line, so that later passes do not lengthen it.
      trace.line_number = first_line;
      // Cleared before each pass so that an error which was ignored earlier does not count against
      // this one.
      run_.error_flag = false;
      if (!RunPass(pass)) return {kAllPassesRun};
      if (progress) progress->Step();
      if (std::optional<Ending> ending = EndProcedurePass(pass)) return *ending;
    }
  }

 private:
  // The sample or loop variable is set first, then the imputation is prepared, and only then do
  // the commands run. Resampling gets the commands as a callable, so it can do its own work around
  // them.
  bool RunPass(size_t pass) {
    if (const auto* loop = std::get_if<RowLoop>(&plan_.loop)) {
      SetSample(Sample::Range(loop->rows[pass - 1], 1));
    } else if (const auto* loop = std::get_if<TagLoop>(&plan_.loop)) {
      const Subsample& part = loop->subsamples[pass - 1];
      SetSample(part.sample);
      out_.Line("('===>>> Execute Procedure with sample ',A8,' = ',A8,' <<<===')",
                RightJustifyText(loop->name, kNameLength), UnpackNumberToName(part.key));
    } else if (const auto* loop = std::get_if<VariableLoop>(&plan_.loop)) {
      // Wraps round when there are more passes than variables: with three variables, pass 4 uses
      // the first again.
      engine_.namelists().loop_variable = {loop->name,
                                           loop->variables[(pass - 1) % loop->variables.size()]};
    }
    if (imputation_) imputation_->BeginPass(pass);
    const auto run_commands = [&] { return program_.RunPass(plan_.ignores_errors); };
    return resampling_ ? resampling_->RunPass(pass, run_commands) : run_commands();
  }

  // The sample variable is derived from the sample, so the two are changed together.
  void SetSample(Sample sample) {
    engine_.sample() = std::move(sample);
    ResetSampleVariable(engine_);
  }

  // Nothing if another pass is to follow.
  std::optional<Ending> EndProcedurePass(size_t pass) {
    // The order of the tests matters. Errors come first, except in runs that ask the user, where
    // the user decides. A condition then settles the matter alone, and the scalar step and
    // thresholds are reached only without one.
    const auto* query = std::get_if<QueryExit>(&plan_.exit);
    const auto* condition = std::get_if<ConditionExit>(&plan_.exit);
    if (!query && run_.error_flag && !plan_.ignores_errors) {
      // With 100 passes and an error in pass 97 this reads 3, padded to three places. A condition
      // has no fixed number left, so it says all.
      const std::string left = condition ? "all" : std::to_string(passes_ - pass);
      ReportNumberedMessage(engine_, Message::ProcedureSkipped,
                            "Skipping " + RightJustifyText(left, std::max<size_t>(left.size(), 3)) +
                                " repetitions after error flag set.");
      return Ending{kAllPassesRun};
    }
    if (condition) {
      // Tested after the commands, so they run at least once. If goes_on_if is true, the run ends
      // when the condition is false, and the other way round.
      if (ConditionHolds(engine_, condition->condition) != condition->goes_on_if) return Ending{""};
      if (pass >= passes_) return Ending{kAllPassesRun};
      return std::nullopt;
    }
    if (query && query->scalar) return AskForScalar(*query->scalar);
    if (!query && pass >= passes_) {
      // Reports are written only when all passes are done, not when a threshold or an error ends
      // the run early.
      if (resampling_) resampling_->Report();
      if (imputation_) imputation_->ReportCompletion();
      return Ending{kAllPassesRun};
    }

    const auto* loop = std::get_if<ScalarLoop>(&plan_.loop);
    // The step is added only after the last-pass test, so a scalar going 1, 3, 5 over three passes
    // is left at 5. The commands may have removed it, hence the check.
    if (loop && engine_.scalars().Contains(loop->scalar))
      engine_.scalars()[loop->scalar] += loop->step;
    for (size_t j = 0; j < plan_.thresholds.size(); ++j) {
      // A threshold that was not given compares as less than any number, so it never ends the run.
      if (plan_.thresholds[j] > run_.procedure->exit_criteria[j]) {
        return Ending{format::Text("('Exit criterion',I2,' met.')", j + 1)};
      }
    }
    return query && !UserWantsAnotherPass() ? std::optional(Ending()) : std::nullopt;
  }

  // A scalar that no longer exists is treated like Cancel. A typed text that is no number also
  // ends the run and leaves the scalar unchanged.
  std::optional<Ending> AskForScalar(ScalarId scalar) {
    ScalarTable& scalars = engine_.scalars();
    const std::optional<std::string> typed =
        !scalars.Contains(scalar)
            ? std::nullopt
            : engine_.host().AskForValue(
                  {.title = "Scalar for Procedure",
                   .label = scalars.name(scalar),
                   .value = SqueezeBlanks(format::Text("(F30.5)", scalars[scalar])),
                   .explanation =
                       "Enter a value and press  OK  to reset the scalar and reenter the "
                       "procedure.  Press Cancel to exit the procedure."});
    if (!typed) return Ending{"Exit procedure (Cancel) requested."};
    const std::optional<double> value = ParseNumber(Trim(*typed));
    if (!value) return Ending{"Invalid number given. Exiting procedure."};
    scalars[scalar] = *value;
    return std::nullopt;
  }

  bool UserWantsAnotherPass() {
    constexpr std::string_view kRule = "+-----------------------------------+";
    out_.SendLineToOutputWindow(kRule);
    out_.SendLineToOutputWindow("|Test values for exit from procedure|");
    out_.SendLineToOutputWindow("|# Current Value    Threshold Value |");
    for (size_t j = 0; j < plan_.thresholds.size(); ++j) {
      out_.SendLineToOutputWindow(format::Text("('|',I1,F12.5,6X,F12.5,'    |')", j + 1,
                                               run_.procedure->exit_criteria[j],
                                               plan_.thresholds[j].value_or(0.0)));
    }
    out_.SendLineToOutputWindow(kRule);
    return engine_.host().AskYesNo("Do you want to run the procedure again?", false);
  }

  Engine& engine_;
  RunControlBlock& run_;
  Output& out_;
  const ExecutePlan& plan_;
  Program program_;
  size_t passes_;
  std::optional<Resampling> resampling_;
  std::optional<MultipleImputation> imputation_;
};

// Keeps a copy of the sample from before the run, since passes may replace it.
void RunPlan(Engine& engine, const ExecutePlan& plan) {
  const Sample before = engine.sample();
  const auto restore_sample = [&] {
    engine.sample() = before;
    ResetSampleVariable(engine);
  };
  Ending ending;
  try {
    ending = ProcedureRun(engine, plan).RunPasses();
  } catch (...) {
    // A run that ends by itself leaves the sample as its commands set it; one that is cut short
    // must not leave the user with whatever the last pass happened to use.
    restore_sample();
    throw;
  }
  // Passes over rows or tags set the sample themselves, so the user's own comes back afterwards.
  if (std::holds_alternative<RowLoop>(plan.loop) || std::holds_alternative<TagLoop>(plan.loop)) {
    restore_sample();
  }
  if (!ending.message) return;
  engine.out().trace().WriteTraceLine(std::string_view(*ending.message).substr(0, 27));
  for (const std::string_view line : {std::string_view(), {*ending.message}, {}}) {
    engine.out().SendLineToOutputWindow(line);
  }
}

BootstrapSettings ParseReplicationOptions(Engine& engine, std::string_view request) {
  BootstrapSettings settings{.is_single_model = true};
  for (const std::string_view specification : SplitSpecifications(request)) {
    // An unreadable or missing number becomes 0, which lies outside both ranges, so it gets the
    // same message as a number that is too small.
    const int value = ResolveInteger(engine, After(specification, '=')).value_or(0);
    if (specification.starts_with("REP")) {
      if (value < 3 || value > 9'999)
        Fail(engine, Message::SpecificationRefused, "Problem reading REP=value for bootstrap");
      settings.replications = value;
    } else if (specification.starts_with("DRAW")) {
      if (value < 11 || value > 10'000)
        Fail(engine, Message::SpecificationRefused, "Problem reading DRAWS=value for bootstrap");
      settings.draws = value;
    } else if (!specification.starts_with("BOOT") &&
               !ReadResamplingGroups(engine, specification, settings)) {
      Fail(engine, Message::UnknownSpecification);
    }
  }
  return settings;
}

}  // namespace

void RunExecuteCommand(Engine& engine, const Command& command) {
  if (engine.run().procedure) Fail(engine, Message::NotAllowedInProcedure);
  const ExecutePlan plan = ParseExecute(engine, command.text);
  if (!plan.load_only) RunPlan(engine, plan);
}

// False means the command is not a bootstrap request and is still to be run by the caller. That
// includes text ending in braces with some other content.
bool RunReplicationSuffix(Engine& engine, const Command& command) {
  const std::string_view text = command.text;
  if (command.number != CommandNumber::Model || !text.ends_with('}')) return false;
  const size_t open = text.rfind('{');
  if (open == text.npos)
    Fail(engine, Message::SpecificationRefused, "Found } for bootstrap but not opening {.");
  // After a title the request has kept its letter case and its blanks.
  const std::string request =
      UpperCaseText(SqueezeBlanks(text.substr(open + 1, text.size() - open - 2)));
  if (!request.starts_with("BOOTSTRAP")) return false;
  if (engine.run().procedure)
    Fail(engine, Message::SpecificationRefused, "{BOOTSTRAP} cannot be used inside a procedure.");

  // The command is rebuilt without its braces, so running it inside the plan does not lead back
  // here.
  RunPlan(engine, {.commands = {command.verb + ';' + std::string(text.substr(0, open)) + '$'},
                   .resampling = ParseReplicationOptions(engine, request)});
  return true;
}

}  // namespace rorode
