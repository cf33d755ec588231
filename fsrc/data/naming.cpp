/*
 * Carries out commands that give names and texts, and checks that there is room for new variables.
 * RENAME is split into items that are reported on one by one, while a malformed STRING command
 * fails as a whole. SETPANEL calls the room check before it adds a variable.
 */
#include "data/naming.h"

#include "common/command.h"
#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/scanning.h"
#include "common/text.h"

namespace rorode {
namespace {

// Applies to the word as typed, before NameForNewObject makes a name of it.
constexpr std::size_t kMaxNewNameLength = 17;

void RenameVariable(Engine& engine, std::string_view item) {
  DataAreaState& data = engine.data();
  const std::optional<VariableId> variable = LookupVariable(engine, Before(item, '='));
  const std::string_view word = After(item, '=');
  if (!variable || variable == VariableId::One || word.empty() || word.size() > kMaxNewNameLength) {
    return ReportNumberedMessage(engine, Message::RenameSyntax);
  }
  const std::string name = NameForNewObject(engine, word);
  if (!ValidateNewName(name) || FindNameObjection(engine, name, NameKind::Unchecked)) {
    ReportNumberedMessage(engine, Message::InvalidName);
    return ReportNumberedMessage(engine, Message::RenameSyntax);
  }
  // A name not in use falls back to the variable itself, so this half refuses only a name held by
  // another variable.
  if (data.Find(name).value_or(*variable) != variable ||
      FindNameObjection(engine, name, NameKind::Variable)) {
    return ReportNumberedMessage(engine, Message::RenameNameInUse);
  }
  data.Rename(*variable, name);
}

}  // namespace

void RunRenameCommand(Engine& engine, const Command& command) {
  if (command.text.empty()) Fail(engine, Message::RenameSyntax);
  for (const std::string_view item : SplitSpecifications(command.text))
    RenameVariable(engine, item);
}

void RunStringCommand(Engine& engine, const Command& command) {
  const std::string_view text = command.text;
  // The '=' must be at index 3, so a shorter text is refused before text[2] is read. ST1=abc puts
  // abc in texts[1].
  if (text.find('=') != 3 || !text.starts_with("ST") || !IsOneOf(text[2], "012")) {
    Fail(engine, Message::StringSyntax);
  }
  engine.table<StringTable>().texts[text[2] - '0'] =
      After(text, '=').substr(0, StringTable::kMaxLength);
}

void CheckRoomForVariable(Engine& engine, std::size_t count, std::string_view operation) {
  // Asks for one more than the caller needs: a request for 1 passes only if there is room for 2.
  if (engine.data().HasRoomFor(count + 1)) return;
  ReportNumberedMessage(engine, Message::SpecificationRefused, "No room for new variable");
  Fail(engine, Message::SpecificationRefused, operation);
}

}  // namespace rorode
