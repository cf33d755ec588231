/*
 * Runs the statements of a command source one after another until the input ends, a STOP is met or
 * a stop is requested. Run draws them from a CommandReader, and Interpret offers each first to the
 * procedure capture, then tests whether it names an input file, and otherwise executes it. An
 * input file goes through Run again with a reader of its own. Commands reach back into the same
 * object through the Dispatcher interface for nested commands, models and lines of data.
 */
#include "kernel/command_loop.h"

#include "common/command.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "common/text.h"
#include "kernel/command_reader.h"
#include "kernel/command_table.h"
#include "kernel/file_commands.h"
#include "kernel/interpreter.h"
#include "kernel/model_table.h"
#include "kernel/prediction_table.h"
#include "kernel/procedures/procedure_capture.h"
#include "kernel/statement.h"
#include "numerics/parallel.h"

namespace rorode {
namespace {

// The part of the interpreter that knows where the lines come from.
class CommandLoop final : public Dispatcher {
 public:
  explicit CommandLoop(Engine& engine) : engine_(engine), capture_(engine) {}

  RunEnd Run(CommandSource& source) {
    CommandReader reader(engine_, source);
    // Data lines must come from the source that holds the command, so reader_ points to the reader
    // of the innermost run.
    const ScopedValue reading(reader_, &reader);
    RunEnd end = RunEnd::InputEnded;
    while (const std::optional<std::string> statement = reader.ReadNextCommand()) {
      if (Interpret(*statement) == Flow::Stop) {
        end = RunEnd::StopCommand;
        break;
      }
      if (engine_.run().stop_requested) break;
      // The exchange stands first so that the flag is cleared for an interactive source too, which
      // then goes on reading.
      if (std::exchange(engine_.run().input_ended, false) && !source.is_interactive()) {
        engine_.out().WriteOutputLine("The commands that follow were not run.");
        break;
      }
    }
    capture_.Finish();
    // A request outranks a STOP. The flag stays set here, so a request made within an input file
    // also ends the run that opened the file.
    return engine_.run().stop_requested ? RunEnd::StopRequest : end;
  }

  void RunNestedCommand(std::string_view command) override {
    if (command.ends_with('$')) command.remove_suffix(1);
    DispatchCommand(engine_, ParseCommand(engine_, command));
  }

  void HandOverTo(ModelCode model, const ModelOptions& options) override {
    DispatchModel(engine_, model, options);
  }

  // A procedure has no lines of data: those that follow its EXECUTE are commands.
  std::optional<std::string> NextInputLine() override {
    return engine_.run().procedure ? std::nullopt : reader_->NextDataLine();
  }

  void PutBackInputLine(std::string line) override { reader_->PutBack(std::move(line)); }

 private:
  Flow Interpret(std::string_view statement) {
    // This value stands if the statement is captured, runs a file or fails, so the loop goes on
    // after an error.
    Flow flow = Flow::GoOn;
    Contain(engine_, [&] {
      if (capture_.Takes(statement)) return;
      if (const std::optional<std::string> path = InputFileNamedBy(engine_, statement)) {
        return RunInputFile(*path);
      }
      flow = RunStatement(engine_, statement);
    });
    return flow;
  }

  // A STOP in the file ends only the file.
  void RunInputFile(const std::string& path) {
    // Files go one level deep: a file that names another one fails here before that one is opened.
    if (in_input_file_) Fail(engine_, Message::NestedInputFile);
    std::optional<format::LineReader> file = format::LineReader::Open(path);
    if (!file) FailToOpenFile(engine_, path);
    const ScopedValue nested(in_input_file_, true);
    FileSource source(std::move(*file));
    Run(source);
  }

  Engine& engine_;
  ProcedureCapture capture_;
  CommandReader* reader_ = nullptr;
  bool in_input_file_ = false;
};

}  // namespace

RunEnd RunCommandLoop(Engine& engine, CommandSource& source) {
  StartParallelThreads();
  RunControlBlock& run = engine.run();
  InstallPredictionRecipes(engine);
  CommandLoop loop(engine);
  // Declared after the loop, and so destroyed before it.
  const ScopedValue dispatching(run.dispatcher, &loop);
  const RunEnd end = loop.Run(source);
  // What the commands switched must not carry over into the next run.
  engine.out().set_off(false);
  run.debug = false;
  // Not at the start of a run, where a request that had just been made would be lost.
  run.stop_requested = false;
  return end;
}

RunEnd RunCommandLoop(Engine& engine, std::string_view commands) {
  TextSource source{std::string(commands)};
  return RunCommandLoop(engine, source);
}

}  // namespace rorode
