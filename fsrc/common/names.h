// The names of variables, scalars, matrices and lists: finding them, and the rules for new ones.
// A name is kept without padding and has at most 8 characters.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/handles.h"
#include "common/message_table.h"

namespace rorode {

class Engine;

inline constexpr std::size_t kNameLength = 8;

inline std::string ShortName(std::string_view word) {
  return std::string(word.substr(0, kNameLength));
}

// The name that a word spells: its first 8 characters, or X3 for the indexed forms X:3, X:I, X|I
// and X\I\ with the scalar I at 3. Nothing if the index is bad or the indexed name too long.
std::optional<std::string> SpellName(Engine& engine, std::string_view word);

// Finds what a word of a command names: LookupName(engine, engine.matrices(), "A:I").
template <class Table>
auto LookupName(Engine& engine, const Table& table, std::string_view word)
    -> decltype(table.Find(word)) {
  if (word.empty()) return std::nullopt;
  if (const auto id = table.Find(word)) return id;
  const std::optional<std::string> name = SpellName(engine, word);
  return name && *name != word ? table.Find(*name) : std::nullopt;
}

// The same for ONE and the variables, with two more forms: LIST:k, member k of a namelist, and the
// :name of an EXECUTE loop. An index beyond the namelist is reported.
std::optional<VariableId> LookupVariable(Engine& engine, std::string_view word);

// The name that a word gives to a new object: its indexed form spelled out, or its first 8
// characters.
std::optional<std::string> ScanNameInCommand(Engine& engine, std::string_view word);
// The same, where the word must name something: a plain word is cut to 8 characters, but an
// indexed one that spells no name (stem and index longer than 8 characters, or an index outside
// 0 to 99) ends the command with error 487, which names the word as typed. Cutting it to its stem
// would give every index one name.
std::string NameForNewObject(Engine& engine, std::string_view word);

enum class NameKind { Unchecked, Variable, Matrix, Scalar, Namelist, LabelList, Function };

// Why an object of this kind cannot have the name; nothing if it can. A name of the same kind may
// be used again. NameKind::Unchecked looks at the spelling only.
struct NameObjection {
  Message message;
  std::string text;
};
std::optional<NameObjection> FindNameObjection(Engine& engine, std::string_view name,
                                               NameKind kind);
// Reports the objection; true if there is none.
bool CheckNameAvailable(Engine& engine, std::string_view name, NameKind kind);
// Reports the objection and fails.
void RequireNameAvailable(Engine& engine, std::string_view name, NameKind kind);

// The laxer rule for names that come from files: not blank, no leading digit, no operator.
bool ValidateNewName(std::string_view name);

// The variable that a word names, made if it is new. Fails if it is ONE, the name is not allowed,
// or there is no room.
VariableId GetOrCreateVariable(Engine& engine, std::string_view word);
// The same for a variable that is to hold results (;Keep=name): it becomes missing in every row.
VariableId GetOrCreateNamedVariable(Engine& engine, std::string_view word);
// A variable that the program keeps under a fixed name; nothing when there is no room for it.
std::optional<VariableId> FindOrAddVariable(Engine& engine, std::string_view name);

// Deletes variables and, with a warning, the namelists that hold them.
void SweepNameTables(Engine& engine, std::span<const VariableId> variables);

// A name as a number, for data cells and matrices; exact for capitals, digits and "_".
double PackNameToNumber(std::string_view name);
std::string UnpackNumberToName(double packed);

}  // namespace rorode
