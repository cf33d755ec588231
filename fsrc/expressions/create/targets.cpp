/*
 * Turns the words that name results of CREATE into variables and namelists, and fails the command
 * when a word may not receive them. Names are checked before anything is added under them. A
 * caller can ask HasRoomForNamelist for space before it computes members and hands them to
 * StoreNamelist.
 */
#include "expressions/create/targets.h"

#include <algorithm>

#include "common/engine.h"
#include "common/list_tables.h"
#include "common/names.h"
#include "expressions/create/errors.h"

namespace rorode {

VariableId CreateTarget(Engine& engine, std::string_view word) {
  if (word.starts_with('[') || word.starts_with('{')) {
    Fail(engine, Message::TagVariableProtected,
         "Tag variables [...] or {...} may not be modified by CREATE");
  }
  const std::optional<VariableId> existing = LookupVariable(engine, word);
  if (existing && existing != VariableId::One) return *existing;
  const std::string name = existing ? "ONE" : NameForNewObject(engine, word);
  if (name.empty()) Fail(engine, Message::CreateNoEquals);
  if (!CheckNameAvailable(engine, name, NameKind::Variable)) Fail(engine, Message::NameConflict);
  return GetOrCreateVariable(engine, name);
}

std::vector<VariableId> WritableMembers(Engine& engine, const TermList& members) {
  std::vector<VariableId> variables;
  for (const Term& term : members) {
    if (term.is_one()) Fail(engine, Message::MatrixNamelistHasOne);
    if (!term.is_variable())
      FailCreate(engine, "A namelist that receives results must hold variables only.");
    variables.push_back(term.variable);
  }
  return variables;
}

std::string NumberedName(std::string_view stem, size_t number, size_t digits) {
  constexpr size_t kStemLength = 6;
  std::string suffix = std::to_string(number);
  // The inner minimum keeps the unsigned difference from wrapping: 123 with 2 digits gets 2 - 2 =
  // 0 zeros and stays 123, while 7 becomes 07.
  suffix.insert(0, digits - std::min(digits, suffix.size()), '0');
  return std::string(stem.substr(0, std::min(kStemLength, kNameLength - suffix.size()))) + suffix;
}

// A full table still has room for a name it already holds, because storing then replaces the
// entry.
bool HasRoomForNamelist(Engine& engine, std::string_view name) {
  return !engine.namelists().is_full() || engine.namelists().Find(name);
}

void StoreNamelist(Engine& engine, std::string_view name, TermList members) {
  if (name.empty()) Fail(engine, Message::CreateNoEquals);
  RequireNameAvailable(engine, name, NameKind::Namelist);
  engine.namelists().Set(name, std::move(members));
}

}  // namespace rorode
