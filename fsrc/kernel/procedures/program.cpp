/*
 * Prepares the commands of a procedure and then runs them pass by pass. The constructor finds the
 * labels and pairs each DO with its ENDDO, so that a badly formed loop fails before a command
 * runs. RunPass then walks a line number through the statements, and the functions that enter a
 * loop, repeat it or jump return the line to go on with. They share the error count of the pass,
 * which ends loops and holds back jumps.
 */
#include "kernel/procedures/program.h"

#include <algorithm>

#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "common/text.h"
#include "expressions/condition.h"
#include "kernel/interpreter.h"
#include "kernel/statement.h"

namespace rorode {
namespace {

constexpr size_t kMaxLoops = 10;
constexpr size_t kMaxRepeatsAfterError = 10000;

std::optional<CommandNumber> VerbOf(std::string_view statement) {
  return FindCommandVerb(statement.substr(0, 4));
}

bool OpensLoop(std::optional<CommandNumber> verb) {
  using enum CommandNumber;
  return verb == DoUntil || verb == DoWhile || verb == DoFor;
}

}  // namespace

std::string_view Program::Loop::index() const {
  return Before(control, '=').substr(0, kNameLength);
}

Program::Program(Engine& engine, const std::vector<std::string>& commands,
                 std::optional<ScalarId> reserved)
    : engine_(engine), locals_(engine) {
  for (const std::string& command : commands) {
    statements_.push_back(command.substr(0, command.size() - command.ends_with('$')));
  }
  ResolveLabelList();
  ProcessDoLoops(reserved);
}

// All loops are in the table before an ENDDO is looked at, and the pairs are matched by label, not
// by nesting.
void Program::ProcessDoLoops(std::optional<ScalarId> reserved) {
  for (size_t line = 0; line < statements_.size(); ++line) {
    const std::optional<CommandNumber> verb = VerbOf(statements_[line]);
    if (OpensLoop(verb)) AddLoop(*verb, line);
    if (verb == CommandNumber::DoFor) CheckStepping(loops_.back(), reserved);
  }
  for (size_t line = 0; line < statements_.size(); ++line) {
    if (VerbOf(statements_[line]) == CommandNumber::EndDo) CloseLoop(line);
  }
  for (const Loop& loop : loops_) {
    // Every loop that gets past this check has an end, and the code that runs the loops reads it
    // unchecked.
    if (loop.end) continue;
    Fail(engine_, Message::ProcedureDoWithoutEnddo,
         format::Text("('DO...;',A8,';...$ No matching ENDDO found.')", loop.label));
  }
}

void Program::AddLoop(CommandNumber kind, size_t line) {
  if (loops_.size() == kMaxLoops) Fail(engine_, Message::TooManyLoops);
  const std::string_view text = After(statements_[line], ';');
  const std::string_view label = Before(text, ';');
  if (label.empty() || label.size() > kNameLength || After(text, ';').empty()) {
    Fail(engine_, Message::LoopSyntax);
  }
  if (std::ranges::count(loops_, label, &Loop::label) > 0) {
    Fail(engine_, Message::ProcedureNameUsedTwice,
         format::Text("('Label ',A8,' is used twice in procedure.')", label));
  }
  loops_.push_back({kind, std::string(label), std::string(After(text, ';')), line});
}

void Program::CheckStepping(const Loop& loop, std::optional<ScalarId> reserved) {
  const std::string_view bounds = After(loop.control, '=');
  bool all_numbers = true;
  for (const std::string_view bound : SplitOutsideBrackets(bounds, ',')) {
    if (bound.empty() || ParseNumber(bound)) continue;
    all_numbers = false;
    // A name that is not known yet is a scalar that the procedure is going to set.
    if (!Contains(bound, "(") && !ResolveExpressionOperand(engine_, bound))
      LoopScalar(engine_, bound);
  }
  // Bounds with scalars in them have their values only when the loop is entered, so EnterLoop
  // checks those. Bounds that are all numbers are held to a stricter rule here: I=2,1 fails, while
  // the same range from scalars is just empty.
  if (all_numbers) {
    const std::optional<OptionValues> values = TryReadOptionValue(engine_, bounds, 3);
    if (!values) Fail(engine_, Message::LoopSyntax);
    if (const auto fault = Stepping::Of(*values).Fault()) Fail(engine_, *fault);
  }

  const ScalarId index = LoopScalar(engine_, loop.index());
  if (index < scalar::kFStat && index != scalar::kRho) {
    Fail(engine_, Message::ProcedureChangesProtectedScalar,
         "Execute changes a protected scalar, S etc.");
  }
  if (index == reserved) {
    Fail(engine_, Message::ProcedureLoopIndexInExecute,
         format::Text("('Loop index ',A8,' was used in EXEC command.')", loop.index()));
  }
  const auto shares_index = [&](const Loop& other) {
    return other.kind == CommandNumber::DoFor && other.index() == loop.index();
  };
  // The loop itself is already in the table and counts as one.
  if (std::ranges::count_if(loops_, shares_index) > 1) {
    Fail(engine_, Message::ProcedureNameUsedTwice,
         format::Text("('Loop index ',A8,' used in more than one DO.')", loop.index()));
  }
}

void Program::CloseLoop(size_t line) {
  if (!Contains(statements_[line], ";")) return;
  const std::string label = ShortName(After(statements_[line], ';'));
  const auto loop = std::ranges::find(loops_, label, &Loop::label);
  // An ENDDO above its DO is refused, so the end of a loop always follows its start.
  if (loop == loops_.end() || loop->start > line) {
    Fail(engine_, Message::ProcedureEnddoWithoutDo,
         format::Text("('ENDDO;',A8,'$. No matching DO found.')", label));
  }
  loop->end = line;
}

void Program::ResolveLabelList() {
  for (size_t line = 0; line < statements_.size(); ++line) {
    if (VerbOf(statements_[line]) != CommandNumber::Labels) continue;
    // The number is worked out once, here, whereas a GOTO works out its own each time it runs. A
    // label that gives no integer is left out.
    if (const auto number = ResolveInteger(engine_, After(statements_[line], ';'))) {
      labels_.push_back({*number, line});
    }
  }
}

bool Program::RunPass(bool ignores_errors) {
  RunControlBlock& run = engine_.run();
  // The counts start afresh in each pass, but declined_ stays set, so a later pass runs nothing
  // and returns false.
  errors_ = repeats_after_error_ = 0;
  for (size_t line = 0; line < statements_.size() && !declined_;) {
    run.ThrowIfStopped();
    Announce(statements_[line]);
    // After a failure, a loop that could not begin is passed over.
    const auto loop = std::ranges::find(loops_, line, &Loop::start);
    size_t next = (loop == loops_.end() ? line : *loop->end) + 1;

    if (run.procedure) run.procedure->statement = line;
    const size_t failures = run.failures;
    const bool completed = Contain(engine_, [&] { next = RunLine(line); });
    // A statement may fail by breaking off or by returning with the failure count raised; either
    // way it adds one error.
    if (!ignores_errors && (!completed || run.failures > failures)) ++errors_;
    line = next;
  }
  run.ThrowIfStopped();
  return !declined_;
}

// The closing $ is put back for display. With it a command of 100 characters takes 101: echoed as
// 66 and 35 when debug is on, and traced as 60 and 41.
void Program::Announce(std::string_view statement) {
  constexpr size_t kEchoWidth = 66;
  constexpr size_t kTraceWidth = 60;
  const std::string text = std::string(statement) + '$';
  const std::string_view view = text;
  for (size_t i = 0; engine_.run().debug && i < view.size(); i += kEchoWidth) {
    engine_.out().SendLineToOutputWindow(
        format::Text("(A8,A)", i == 0 ? "Command=" : "", view.substr(i, kEchoWidth)));
  }
  ExecutionTrace& trace = engine_.out().trace();
  trace.WriteCommandLine(view.substr(0, kTraceWidth));
  for (size_t i = kTraceWidth; i < view.size(); i += kTraceWidth) {
    trace.WriteTraceLine(view.substr(i, kTraceWidth));
  }
}

size_t Program::RunLine(size_t line) {
  for (Loop& loop : loops_) {
    if (loop.start == line) return EnterLoop(loop);
    if (loop.end == line) return RepeatLoop(loop);
  }
  const std::string& statement = statements_[line];
  const std::optional<CommandNumber> verb = VerbOf(statement);
  if (verb == CommandNumber::GoTo || verb == CommandNumber::DoIf) {
    return Jump(line, verb == CommandNumber::GoTo);
  }
  // A line past the last statement ends the pass without marking it as declined.
  if (verb == CommandNumber::Stop) return statements_.size();
  if (verb == CommandNumber::Local) {
    locals_.Declare(After(statement, ';'));
  } else if (RunStatement(engine_, statement) == Flow::Stop) {
    declined_ = true;
  }
  return line + 1;
}

size_t Program::EnterLoop(Loop& loop) {
  loop.errors_on_entry = errors_;
  bool enters = true;
  if (loop.kind == CommandNumber::DoFor) {
    const auto values = TryReadOptionValue(engine_, After(loop.control, '='), 3);
    if (!values) Fail(engine_, Message::LoopSyntax);
    loop.stepping = Stepping::Of(*values);
    // A range that ends one step before it begins is empty, and no mistake: j = i + 1, n at i = n.
    Stepping widened = loop.stepping;
    // With first 6, last 5 and step 1 the widened last is 6 and there is no fault; the body is
    // then skipped, since the true range does not cover 6. With first 7 it still fails.
    widened.last += widened.Covers(widened.first) ? 0.0 : widened.step;
    if (const auto fault = widened.Fault()) Fail(engine_, *fault);
    // By name, since LOCAL may have declared the index after the loops were checked.
    engine_.scalars()[LoopScalar(engine_, loop.index())] = loop.stepping.first;
    enters = loop.stepping.Covers(loop.stepping.first);
  } else {
    // DOUNTIL is tested on entry as well: if its condition already holds, the body is not run at
    // all.
    enters = ConditionHolds(engine_, loop.control) == (loop.kind == CommandNumber::DoWhile);
  }
  return (enters ? loop.start : *loop.end) + 1;
}

size_t Program::RepeatLoop(Loop& loop) {
  // One counted error ends every loop that was open when it happened, once its ENDDO is reached,
  // while a loop entered later may still repeat.
  if (errors_ > loop.errors_on_entry) return *loop.end + 1;
  if (loop.kind != CommandNumber::DoFor) {
    // An earlier error may have left a condition that nothing will change.
    const bool is_stuck = errors_ > 0 && ++repeats_after_error_ > kMaxRepeatsAfterError;
    // Going to the DO line itself has EnterLoop test the condition again. DOFOR resumes one line
    // further on, so its index is not reset.
    return is_stuck ? *loop.end + 1 : loop.start;
  }
  double& index = engine_.scalars()[LoopScalar(engine_, loop.index())];
  // The step is added to the scalar as the body left it. If rounding swallows the step, as when 1
  // is added to 1e20, the index would never move, so the loop ends. After an undisturbed DOFOR
  // over 1,3 the index is 4.
  const double previous = std::exchange(index, index + loop.stepping.step);
  return (index != previous && loop.stepping.Covers(index) ? loop.start : *loop.end) + 1;
}

// GOTO;label;condition jumps if the condition holds, and DOIF;label;condition if it does not.
size_t Program::Jump(size_t line, bool jumps_if) {
  const std::string_view text = After(statements_[line], ';');
  const std::optional<int> number = ResolveInteger(engine_, Before(text, ';'));
  const auto label = std::ranges::find(labels_, number, &Label::number);
  if (label == labels_.end()) {
    ReportNumberedMessage(
        engine_, Message::ProcedureLabelMissing,
        format::Text("('GOTO or DOIF. There is no LABEL;',A,'$ in the procedure.')",
                     ShortName(Before(text, ';'))));
    return statements_.size();  // what follows may be just what was not to be run
  }
  // A missing condition counts as true: GOTO jumps, and DOIF goes on to the next line.
  const bool holds = !Contains(text, ";") || ConditionHolds(engine_, After(text, ';'));
  // After a counted error in this pass a jump back is not taken, so a loop built with GOTO ends;
  // jumps forward still work.
  const bool loops_on_error = label->line < line && errors_ > 0;
  return (holds == jumps_if && !loops_on_error ? label->line : line) + 1;
}

}  // namespace rorode
