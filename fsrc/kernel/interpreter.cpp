/*
 * Carries a statement, known by its first four letters, through stages: switches first, then TYPE
 * and TITLE, and last the commands that are parsed and dispatched. Statements share the run flags
 * and the interaction table held by the engine. Errors leave RunStatement as exceptions; Contain
 * is the barrier that turns them into a flag or a message, and it flushes the output files either
 * way.
 */
#include "kernel/interpreter.h"

#include <new>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/term.h"
#include "common/text.h"
#include "common/version.h"
#include "kernel/command_table.h"
#include "kernel/file_commands.h"
#include "kernel/statement.h"

namespace rorode {
namespace {

void StartSkipping(Engine& engine) {
  engine.run().skip_missing = true;
  ResetSampleVariable(engine);
}

void StopSkipping(Engine& engine) {
  engine.run().skip_missing = false;
  if (const auto marker = engine.data().Find(kSampleVariable)) engine.data().Remove(*marker);
}

// The exchange gives back the old state, so a second TRACE writes no line. The flag goes up before
// the line is sent, while SuspendTrace sends its line before lowering the flag.
void ResumeTrace(ExecutionTrace& trace) {
  if (!std::exchange(trace.enabled, true)) trace.WriteTraceLine("TRACE has been resumed.");
}

void SuspendTrace(ExecutionTrace& trace) {
  trace.WriteTraceLine("NOTRACE: Trace has been turned off at this point.");
  trace.enabled = false;
}

void ShowVersion(Engine& engine) {
  engine.out().WriteOutputLine(VersionLine());
  engine.host().ShowInformationBox(VersionLine());
}

// The verbs that only set a switch. False for any other.
bool RunSwitch(Engine& engine, std::string_view verb) {
  if (verb == "TRAC") {
    ResumeTrace(engine.out().trace());
  } else if (verb == "NOTR") {
    SuspendTrace(engine.out().trace());
  } else if (verb == "VERS") {
    ShowVersion(engine);
  } else if (verb == "NOSI") {
    engine.out().set_off(false);
  } else if (verb == "DEBU" || verb == "NODE") {
    engine.run().debug = verb == "DEBU";
  } else if (verb == "SKIP") {
    StartSkipping(engine);
  } else if (verb == "NOSK") {
    StopSkipping(engine);
  } else {
    return verb == "ANAL" || verb == "SILE" || verb == "ENDP";  // accepted, with nothing to do
  }
  return true;
}

// TYPE;text and TITLE;text.
void RunTextCommand(Engine& engine, std::string_view verb, std::string_view statement) {
  if (!Contains(statement, ";")) Fail(engine, Message::UnrecognizedCommand);
  const std::string_view text = After(statement, ';');
  if (verb == "TITL") return engine.out().set_title(text);
  engine.out().trace().WriteTraceLine(text);
  // The trace gets the whole text and the output its first 80 characters; a shorter text is left
  // as it is.
  engine.out().WriteOutputLine(text.substr(0, 80));
}

// The question is put only in debug mode with the output on; otherwise the run goes on unasked.
bool UserGoesOn(Engine& engine) {
  return !engine.run().debug || engine.out().is_off() ||
         engine.host().AskYesNo("Do you want to continue?", true);
}

// The commands that a pass of a multiple imputation may run; it passes over the others.
bool RunsInReplication(CommandNumber number) {
  using enum CommandNumber;
  for (const CommandNumber allowed : {Save, Write, Create, Calc, Matrix, Draw, Include, Reject,
                                      Period, Tags, Clist, Model, Display}) {
    if (number == allowed) return true;
  }
  return false;
}

}  // namespace

Flow RunStatement(Engine& engine, std::string_view statement) {
  const std::string verb = FirstFourLetters(statement);
  engine.host().SetStatusText(verb);
  // Switches act before the debug question, and in the passes of an imputation too.
  if (RunSwitch(engine, verb)) return Flow::GoOn;
  if (!NeedsNoDollar(statement) && !UserGoesOn(engine)) return Flow::Stop;
  if (verb == "TYPE" || verb == "TITL") {
    RunTextCommand(engine, verb, statement);
    return Flow::GoOn;
  }

  const Command command = ParseCommand(engine, statement);
  if (command.number == CommandNumber::Stop) return Flow::Stop;
  // The command has been parsed by now, so whatever ParseCommand throws gets out even for a
  // command that would be passed over.
  if (engine.run().IsReplicationActive() && !RunsInReplication(command.number)) return Flow::GoOn;

  // The interaction terms belong to one command. Without the clearing, those of the last command
  // would still be there for this one.
  InteractionTable& terms = engine.table<InteractionTable>();
  terms.in_command.clear();
  terms.derived.clear();
  DispatchCommand(engine, command);
  return Flow::GoOn;
}

bool Contain(Engine& engine, const std::function<void()>& work) {
  bool completed = false;
  try {
    work();
    // Reached only if `work` returned, so a caught exception of whatever kind gives false.
    completed = true;
  } catch (const CommandError&) {
    engine.run().error_flag = true;
  } catch (const RunStopped&) {
    // The request stays set, and ends every loop on the way out.
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is itself a std::exception, so its handler has to stand before the general
    // one.
    ReportNumberedMessage(engine, Message::OutOfMemory,
                          "There is not enough memory for this command.");
  } catch (const std::exception& error) {
    ReportNumberedMessage(engine, Message::InternalError,
                          std::string("Internal error: ") + error.what());
  }
  // Comes after failures too, so that output written before an error is flushed with the rest.
  FlushOutputFiles(engine);
  return completed;
}

}  // namespace rorode
