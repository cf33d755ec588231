/*
 * Collects the commands entered between PROC and ENDPROC in a draft and, when the procedure
 * closes, makes them the current procedure and files them in the library if the header gives a
 * name. Takes sorts the statements: it opens or closes the draft, adds to it, or returns false and
 * leaves the statement to the caller. While no draft is open, a statement other than PROC is left
 * to the caller. PROC;DELETE bypasses the draft and works on the library at once.
 */
#include "kernel/procedures/procedure_capture.h"

#include <algorithm>

#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/procedure_library.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "kernel/statement.h"

namespace rorode {
namespace {

// The names in "(A,B)" or "{A,B}"; nothing if the list is malformed.
std::optional<std::vector<std::string>> ParameterNames(std::string_view list) {
  if (list.size() < 2 || !IsOneOf(list.back(), ")}")) return std::nullopt;
  std::vector<std::string> names;
  for (const std::string_view name : Split(list.substr(1, list.size() - 2), ',')) {
    if (name.empty() || names.size() == Procedure::kMaxParameters) return std::nullopt;
    names.push_back(ShortName(name));
  }
  return names;
}

void StoreProcedure(Engine& engine, std::string_view header, Procedure procedure) {
  ProcedureLibrary& library = engine.table<ProcedureLibrary>();
  const size_t open = std::min(header.find_first_of("({"), header.size());
  const std::string name = ShortName(header.substr(0, open));
  // A known name is replaced, so it needs neither free room nor a check that the name is
  // available.
  if (!library.Find(name)) {
    if (library.is_full()) return ReportNumberedMessage(engine, Message::ProcedureLibraryFull);
    if (!CheckNameAvailable(engine, name, NameKind::Unchecked)) return;
  }
  if (open < header.size()) {
    const auto parameters = ParameterNames(header.substr(open));
    // A malformed list is reported, yet the procedure is stored, only without parameters.
    if (!parameters) ReportNumberedMessage(engine, Message::ProcedureHeaderSyntax);
    procedure.parameters = parameters.value_or(std::vector<std::string>());
  }
  library.Set(name, std::move(procedure));
  engine.out().trace().Line("('Procedure added to library, name=',A8)", name);
}

void DeleteProcedures(Engine& engine, std::string_view list) {
  ProcedureLibrary& library = engine.table<ProcedureLibrary>();
  const std::vector<std::string> names = NamesIn(library);
  if (names.empty() || list.empty()) return;
  for (const size_t place : ExpandNameList(engine, list, names)) {
    if (const auto id = library.Find(names[place])) library.Remove(*id);
  }
}

}  // namespace

bool ProcedureCapture::Takes(std::string_view statement) {
  const std::string verb = FirstFourLetters(statement);
  if (verb == "PROC") {
    Begin(statement);
  } else if (!draft_) {
    return false;
  } else if (verb == "ENDP") {
    Finish();
  } else if (verb == "DEBU" || verb == "NODE" || verb == "SKIP" || verb == "NOSK") {
    // These must be caught before NeedsNoDollar, which is true for them too and would hand them
    // back to the caller instead of storing them.
    Add(verb);
  } else if (NeedsNoDollar(statement)) {
    return false;
  } else if (verb == "TYPE" || verb == "TITL" || HasKnownVerb(statement)) {
    Add(NormalizeCommandText(statement));
  } else {
    Fail(engine_, Message::UnrecognizedCommand);
  }
  return true;
}

void ProcedureCapture::Begin(std::string_view statement) {
  const std::string text = UpperCaseText(SqueezeBlanks(statement));
  // With no semicolon find gives npos, which passes as well. PROCEDURE; has its semicolon at 9, so
  // a place up to there marks the form PROC;DELETE.
  if (text.find(';') >= 10) {
    draft_ = Draft{std::string(After(text, '='))};
    return;
  }
  std::string_view list = After(text, ';');
  if (!list.starts_with("DEL")) return;
  list.remove_prefix(list.starts_with("DELETE") ? 6 : 3);
  // DELETE=A,B leaves =A,B here, and the bool serves as the offset, 1 or 0, that drops the
  // separator.
  DeleteProcedures(engine_, list.substr(list.starts_with('=') || list.starts_with(';')));
}

void ProcedureCapture::Add(std::string command) {
  constexpr size_t kClosingLine = std::string_view("STOP$").size();
  if (draft_->too_long) return;
  command += '$';
  draft_->characters += command.size();
  // Room is kept for a closing STOP$, five characters and one line, so at most kMaxLines - 1
  // commands are held.
  if (draft_->characters + kClosingLine > Procedure::kMaxCharacters ||
      draft_->commands.size() + 1 >= Procedure::kMaxLines) {
    ReportNumberedMessage(engine_, Message::ProcedureTooLong);
    draft_->too_long = true;
    return;
  }
  draft_->commands.push_back(std::move(command));
}

void ProcedureCapture::Finish() {
  if (!draft_) return;
  Draft draft = *std::exchange(draft_, std::nullopt);
  if (draft.too_long) {
    engine_.out().WriteOutputLine("The procedure was not stored.");
    engine_.table<ProcedureLibrary>().current.reset();
    return;
  }
  // The current procedure gets a copy, which must be made before the commands are moved away. It
  // stays current even if the library has no room for it.
  engine_.table<ProcedureLibrary>().current = draft.commands;
  if (!draft.header.empty()) StoreProcedure(engine_, draft.header, {{}, std::move(draft.commands)});
}

}  // namespace rorode
