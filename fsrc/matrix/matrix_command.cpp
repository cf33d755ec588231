/*
 * Runs a MATRIX command by consuming its text from the front, one statement at a time. Each
 * statement is offered in turn to the conditionals, to the statements that end the command, and to
 * the switches and statistics; what remains is an assignment. The result of the last IF, the
 * display switches and the Context carry over between statements. A Fault from any step ends the
 * run, and RunMatrixCommand prints its diagnostics and abandons the command.
 */
#include "matrix/matrix_command.h"

#include <algorithm>

#include "common/command.h"
#include "common/engine.h"
#include "common/for_prefix.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "common/text.h"
#include "expressions/condition.h"
#include "matrix/fault.h"
#include "matrix/language/expression.h"
#include "matrix/statements/assignment.h"
#include "matrix/statements/matrix_file.h"
#include "matrix/statements/statistics.h"
#include "matrix/statements/table_upkeep.h"

namespace rorode {
namespace matrix {
namespace {

using Text = std::string_view;

// A keyword is known by its first four letters and its length.
bool IsKeyword(Text statement, Text keyword) {
  constexpr size_t kSignificant = 4;
  return statement.size() == keyword.size() &&
         statement.starts_with(keyword.substr(0, kSignificant));
}

// The length of the statement that `text` begins with.
size_t StatementLength(Text text) {
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The kinds of bracket share one depth, so a semicolon inside any of them does not end the
    // statement; angle brackets are not counted.
    depth += IsOneOf(text[i], "([{") - IsOneOf(text[i], ")]}");
    if (depth == 0 && text[i] == ';') return i;
  }
  if (depth != 0) throw Fault(Message::MatrixUnbalancedBrackets).Add(Message::MatrixNoTerminator);
  return text.size();
}

size_t FindMarker(Text text, Text word) {
  // npos is the largest value, so the minimum picks the marker that was found, and is npos if
  // neither was.
  return std::min(text.find("[" + std::string(word) + "]"),
                  text.find("(" + std::string(word) + ")"));
}

class Interpreter {
 public:
  Interpreter(Engine& engine, const Command& command, const ForPrefix& prefix,
              EstimatesPrinter print_estimates)
      : engine_(engine),
        command_(command),
        print_estimates_(print_estimates),
        context_{engine, prefix.sample.value_or(engine.sample()), prefix.sample.has_value()},
        rest_(prefix.rest) {}

  // A conditional consumes only its marker, or also what it skips, and returns to the loop, so a
  // governed statement runs on the next pass. Leading semicolons are removed first, which leaves
  // StatementLength at least one character to take.
  void Run() {
    WriteTitle();
    if (rest_.starts_with("EXPORT="))
      return ExportMatrices(engine_, Before(After(rest_, '='), ';'));
    while (!rest_.empty()) {
      engine_.run().ThrowIfStopped();
      if (Accept(";")) continue;
      Echo();
      if (!RunConditional() && !RunFinalStatement()) RunStatement(Take(StatementLength(rest_)));
    }
  }

 private:
  // Remembers the outcome of the last IF until an ELSE or ENDIF uses it up.
  enum class IfState { None, Held, Failed };

  // A length of npos takes all the rest, since substr stops at the end; Govern depends on this.
  Text Take(size_t length) {
    const Text taken = rest_.substr(0, length);
    rest_.remove_prefix(taken.size());
    return taken;
  }

  // The token must not be empty: success is judged by whether any text was taken.
  bool Accept(Text token) { return rest_.starts_with(token) && !Take(token.size()).empty(); }

  // What the command's text has before the statement in hand.
  Text Passed() const { return Text(command_.text).substr(0, command_.text.size() - rest_.size()); }

  // The command from the statement in hand on, with the letter case and blanks that were typed.
  Text TypedRest() const {
    Text typed = command_.typed;
    // The position is found by dropping one typed statement for each semicolon already passed, so
    // rest_ must remain the tail of the command's text, and both texts need the same semicolons.
    for (auto n = std::ranges::count(Passed(), ';'); n > 0; --n) typed = After(typed, ';');
    return typed;
  }

  void WriteTitle() {
    constexpr size_t kLongestTitle = 60;
    // A title is recognised only at the start and only with a semicolon after it. It is printed
    // from the typed text, which keeps its letter case.
    if (!UpperCaseText(rest_).starts_with("TITLE=") || !Contains(rest_, ";")) return;
    engine_.out().Blank();
    engine_.out().WriteOutputLine(
        Trim(Before(After(TypedRest(), '='), ';')).substr(0, kLongestTitle));
    Take(rest_.find(';'));
  }

  void Echo() const {
    constexpr size_t kEchoWidth = 76;
    constexpr size_t kLastLineOfEcho = 50;
    // Only text directly after a semicolon is echoed. A statement governed by an IF was shown
    // along with its condition and is not repeated.
    if (!display_.list || !Passed().ends_with(';')) return;
    const Text statement = Before(rest_, ';');
    for (size_t first = 0; first < statement.size(); first += kEchoWidth) {
      engine_.out().BreakPageAfter(kLastLineOfEcho);
      engine_.out().WriteLineToOutputFile(statement.substr(first, kEchoWidth));
    }
  }

  // ---- IF, ELSE and ENDIF. With a separator after its bracket, an IF or ELSE governs a block;
  // without one, a single statement. Blocks do not nest.

  bool RunConditional() {
    if (rest_.starts_with("IF[") || rest_.starts_with("IF(")) {
      RunIf();
    } else if (Accept("[ELSE]") || Accept("(ELSE)")) {
      Require(if_state_ != IfState::None, Message::MatrixElseWithoutIf,
              "Found [ELSE], but no prior IF[...] was set.");
      // Using up the state here means that a second ELSE without a new IF is refused.
      const bool skipped = std::exchange(if_state_, IfState::None) == IfState::Held;
      Govern(skipped, FindMarker(rest_, "ENDIF"));
    } else if (Accept("[ENDIF]") || Accept("(ENDIF)")) {
      if_state_ = IfState::None;
    } else {
      return false;
    }
    return true;
  }

  void RunIf() {
    Accept("IF");
    const std::optional<size_t> close = FindClosingBracket(rest_, 0);
    Require(close.has_value(), Message::MatrixNoTerminator);
    // For [X>0] the bracket closes at 4: five characters are taken, and the three from 1 are the
    // condition.
    const bool holds = ConditionHolds(engine_, Take(*close + 1).substr(1, *close - 1));
    if_state_ = holds ? IfState::Held : IfState::Failed;
    // Measured after the condition has been taken. The nearest marker ends a skipped block and
    // stays in the text, so the loop meets it next.
    Govern(!holds, std::min(FindMarker(rest_, "ELSE"), FindMarker(rest_, "ENDIF")));
  }

  void Govern(bool skipped, size_t block_length) {
    const bool is_block = rest_.starts_with(';') || rest_.starts_with('|');
    if (skipped) {
      // Without a marker a skipped block extends to the end of the command. A single statement is
      // skipped up to its semicolon.
      Take(is_block ? block_length : rest_.find(';'));
    } else {
      // A separating bar has to be removed here, whereas Run itself passes over a semicolon.
      Accept("|");
    }
  }

  // ---- The statements that end the command.

  bool RunFinalStatement() {
    const Text statement = Before(rest_, ';');
    if (statement.starts_with("MGET")) {
      LoadMatrices(engine_, FileNameAfter("MGET"));
    } else if (statement.starts_with("MPUT")) {
      SaveMatrices(engine_, FileNameAfter("MPUT"));
    } else if (statement.starts_with("DELETE=") ||
               (statement.starts_with("DELE") && !Contains(statement, "="))) {
      Take(Text("DELETE").size());
      if (!rest_.empty() && IsOneOf(rest_.front(), ";:=")) Take(1);
      DeleteMatrices(engine_, Before(rest_, ';'));
    } else {
      return false;
    }
    // Whatever follows one of these statements is dropped.
    rest_ = {};
    return true;
  }

  // Uses the typed text to keep the letter case of the name, and finds the keyword in an
  // upper-case copy.
  std::string FileNameAfter(Text keyword) const {
    const Text typed = TypedRest();
    const size_t at = UpperCaseText(typed).find(keyword);
    if (at == Text::npos) return {};
    const Text after = typed.substr(at + keyword.size());
    Text name = Trim(SplitOutsideBrackets(after, ';').front());
    if (name.starts_with('(') && name.ends_with(')')) name.remove_suffix(1);
    const bool blank_separates =
        after.starts_with(' ') && !name.empty() && !IsOneOf(name[0], "=:(,");
    // Drops the separator before the name. =abc loses its equals sign, and (abc), already without
    // its closing bracket, its opening one; a name set off by a blank, or one in quotes, has none
    // to lose.
    if (!blank_separates && !name.empty() && name[0] != '"') name.remove_prefix(1);
    return Unquote(Trim(name));
  }

  // ---- The others.

  void RunStatement(Text statement) {
    if (statement == "PEEK") {
      display_.peek = true;
    } else if (IsKeyword(statement, "NODISPLAY")) {
      display_.element_names = ElementNames::Hidden;
    } else if (statement == "LIST") {
      // Listing stays off while output is off, so LIST has no effect in a silent pass.
      display_.list = !engine_.out().is_off();
    } else if (IsKeyword(statement, "NOLIST")) {
      display_.list = false;
    } else if (IsKeyword(statement, "RESET")) {
      engine_.matrices().RemoveDeletable();
    } else if (!IsKeyword(statement, "PAUSE") &&
               !RunStatisticsStatement(context_, statement, print_estimates_)) {
      RunAssignment(context_, statement, display_);
    }
  }

  Engine& engine_;
  const Command& command_;
  EstimatesPrinter print_estimates_;
  Context context_;
  Text rest_;
  DisplaySwitches display_;
  IfState if_state_ = IfState::None;
};

}  // namespace
}  // namespace matrix

void RunMatrixCommand(Engine& engine, const Command& command, EstimatesPrinter print_estimates) {
  // MATRIX shows what it is asked to, even in a silent procedure, but not in every replication.
  const auto output_switch = engine.out().Silence();
  // Has to come after Silence, whose setting it replaces for the length of the command.
  engine.out().set_off(engine.run().IsReplicatePass());
  try {
    matrix::Interpreter(engine, command, ParseForPrefix(engine, command.text), print_estimates)
        .Run();
  } catch (matrix::Fault& fault) {
    if (fault.EndsWith(Message::MatrixErrorIsIn)) {
      fault.Add(Message::MatrixProblem, "Problem with matrix. See previous diagnostic.");
    }
    for (const auto& [message, text] : fault.diagnostics()) {
      // A diagnostic without a message number is printed as a plain line.
      message ? ReportNumberedMessage(engine, *message, text) : engine.out().WriteOutputLine(text);
    }
    AbandonCommand();
  }
}

}  // namespace rorode
