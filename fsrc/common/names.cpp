/*
 * Turns the words of a command into names and handles, decides which new names are allowed, and
 * packs names into numbers. A new variable passes through LookupVariable, NameForNewObject,
 * RequireNameAvailable and FindOrAddVariable in that order, so a refused name ends the command
 * before a variable is added. The tables belong to the engine; the functions here keep no state of
 * their own.
 */
#include "common/names.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"

namespace rorode {
namespace {

constexpr std::string_view kPackingAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_ ";
constexpr int kPackingBase = 40;

// The index of an indexed name: a scalar or digits.
std::optional<double> IndexValue(Engine& engine, std::string_view word) {
  if (const auto value = engine.scalars().GetResultScalar(word)) return value;
  return ParseDigitString(word);
}

std::optional<std::string> IndexedName(std::string_view stem, std::optional<double> index,
                                       double largest) {
  // Written so that NaN fails as well. The bound is largest + 1 because the index is cut to a
  // whole number afterwards: with a largest of 99, X and 99.5 give X99, and 100 gives nothing.
  if (stem.empty() || !index || !(*index >= 0 && *index < largest + 1)) return std::nullopt;
  std::string name = std::string(stem) + std::to_string(static_cast<int>(*index));
  return name.size() <= kNameLength ? std::optional(name) : std::nullopt;
}

std::optional<VariableId> NamelistMember(Engine& engine, const TermList& members,
                                         std::string_view index) {
  // An index that cannot be read becomes 0 and is reported like one out of range. With three
  // members, 3.9 still picks the third.
  const double k = IndexValue(engine, index).value_or(0);
  if (!(k >= 1 && k < members.size() + 1)) {
    ReportNumberedMessage(engine, Message::BadNamelistIndex);
    return std::nullopt;
  }
  const Term& member = members[static_cast<size_t>(k) - 1];
  if (!member.is_variable() || !TermExists(engine.data(), member)) return std::nullopt;
  return member.variable;
}

std::string_view KindWord(NameKind kind) {
  switch (kind) {
    case NameKind::Variable:
      return "VARIABLE";
    case NameKind::Matrix:
      return "MATRIX";
    case NameKind::Scalar:
      return "SCALAR";
    case NameKind::Namelist:
      return "NAMELIST";
    case NameKind::LabelList:
      return "LabelLst";
    default:
      return "Function";
  }
}

std::optional<NameObjection> FindSpellingObjection(std::string_view name) {
  if (const size_t bad = name.find_first_of("()<>[]{}!@#$%\\,?;:|&~=*-+/^\"'"); bad != name.npos) {
    return {
        {Message::InvalidNameCharacter,
         format::Text("(A8,' is an invalid name. Names may not contain ',A1)", name, name[bad])}};
  }
  if (name.empty() || IsDigit(name[0])) {
    return {{Message::InvalidNameStart,
             format::Text("(A8,' is an invalid name. Names may not begin with ',A1)", name, name)}};
  }
  if (name == "PI" || name == "N" || name == "ONE") {
    return {{Message::NameReserved, "Names N, PI and ONE are reserved for use by the program."}};
  }
  for (const char* result : {"LASTOUTP", "LASTDSTA", "LASTB", "LASTVARB", "LASTQNTL"}) {
    if (name == result)
      return {{Message::NameReserved, "LASTOUTP,LASTDSTA,COV.[B^] reserved for matrix display."}};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> SpellName(Engine& engine, std::string_view word) {
  if (word.ends_with('\\')) {
    const std::optional<double> index = IndexValue(engine, Before(After(word, '\\'), '\\'));
    if (index && *index - std::trunc(*index) > 0.0001) return std::nullopt;
    return IndexedName(Before(word, '\\'), index, 9'999'999);
  }
  const size_t mark = word.find_last_of(":|");
  if (mark == word.npos) {
    // A longer word is cut as a name only when it could be one, so that X*2 is not X.
    const bool spells_name = word.size() <= kNameLength || std::ranges::all_of(word, [](char c) {
                               return IsLetter(c) || IsDigit(c) || c == '_';
                             });
    return !word.empty() && spells_name ? std::optional(ShortName(word)) : std::nullopt;
  }
  return IndexedName(word.substr(0, mark), IndexValue(engine, word.substr(mark + 1)), 99);
}

std::optional<VariableId> LookupVariable(Engine& engine, std::string_view word) {
  const NamelistTable& namelists = engine.namelists();
  if (word.starts_with(':')) {
    const auto& loop = namelists.loop_variable;
    return loop && loop->name == word.substr(1) ? std::optional(loop->variable) : std::nullopt;
  }
  if (Contains(word, ":")) {
    // A namelist takes precedence over an indexed name. If XS lists AGE and INC, XS:2 is INC; if
    // there is no list XS, it is the variable XS2. A bad index into a list does not fall back to
    // the second reading.
    if (const auto list = namelists.Find(Before(word, ':'))) {
      return NamelistMember(engine, namelists[*list], After(word, ':'));
    }
  }
  return LookupName(engine, engine.data(), word);
}

std::optional<std::string> ScanNameInCommand(Engine& engine, std::string_view word) {
  if (word.empty()) return std::nullopt;
  // A plain word is cut without the test in SpellName, so INCOME*RATE becomes INCOME*R here and is
  // left for the name check to refuse.
  return word.find_first_of(":|\\") == word.npos ? ShortName(word) : SpellName(engine, word);
}

std::string NameForNewObject(Engine& engine, std::string_view word) {
  if (auto name = ScanNameInCommand(engine, word)) return *std::move(name);
  const size_t mark = word.find_first_of(":|\\");
  // Only an empty word gets this far without a mark; its name stays empty, which FindNameObjection
  // refuses.
  if (mark == word.npos) return ShortName(word);
  ReportNumberedMessage(engine, Message::InvalidNameCharacter,
                        format::Text("(A,' is an invalid name. Names may not contain ',A1)", word,
                                     word.substr(mark, 1)));
  engine.out().WriteOutputLine(
      "An indexed name, stem and index together, has at most 8 characters; the index is 0 to 99.");
  AbandonCommand();
}

std::optional<NameObjection> FindNameObjection(Engine& engine, std::string_view name,
                                               NameKind kind) {
  if (auto objection = FindSpellingObjection(name)) return objection;
  if (kind == NameKind::Unchecked) return std::nullopt;

  // Label lists and functions are not among the kinds searched, though a new one of either must
  // still avoid the names in these four tables.
  const std::pair<NameKind, bool> users[] = {
      {NameKind::Variable, engine.data().Find(name).has_value()},
      {NameKind::Matrix, engine.matrices().Find(name).has_value()},
      {NameKind::Scalar, engine.scalars().Find(name).has_value()},
      {NameKind::Namelist, engine.namelists().Find(name).has_value()},
  };
  for (const auto& [other, taken] : users) {
    if (other == kind || !taken) continue;
    return {{Message::NameTakenByOtherKind,
             format::Text("('CONFLICT: ',A8,' name ',A8,' already used as a ',A8)", KindWord(kind),
                          name, KindWord(other))}};
  }
  return std::nullopt;
}

bool CheckNameAvailable(Engine& engine, std::string_view name, NameKind kind) {
  const std::optional<NameObjection> objection = FindNameObjection(engine, name, kind);
  if (objection) ReportNumberedMessage(engine, objection->message, objection->text);
  return !objection;
}

void RequireNameAvailable(Engine& engine, std::string_view name, NameKind kind) {
  if (!CheckNameAvailable(engine, name, kind)) AbandonCommand();
}

bool ValidateNewName(std::string_view name) {
  // The blank test comes first so that name[0] exists when it is read. Reserved words and names
  // already in use are not looked at.
  return !Trim(name).empty() && !IsDigit(name[0]) && name.find_first_of("()+-*/@;,=.") == name.npos;
}

VariableId GetOrCreateVariable(Engine& engine, std::string_view word) {
  const std::optional<VariableId> existing = LookupVariable(engine, word);
  if (existing && existing != VariableId::One) return *existing;

  // The word may reach ONE by another route, such as a namelist member. Passing on ONE itself
  // makes the next line refuse it as reserved, whatever was typed.
  const std::string name = existing ? "ONE" : NameForNewObject(engine, word);
  RequireNameAvailable(engine, name, NameKind::Variable);
  const std::optional<VariableId> variable = FindOrAddVariable(engine, name);
  if (!variable) Fail(engine, Message::NoRoomForVariable);
  return *variable;
}

VariableId GetOrCreateNamedVariable(Engine& engine, std::string_view word) {
  const VariableId variable = GetOrCreateVariable(engine, word);
  // An existing variable loses its values here too, so whatever a caller needs from it must be
  // read first.
  engine.data().Clear(variable);
  return variable;
}

std::optional<VariableId> FindOrAddVariable(Engine& engine, std::string_view name) {
  DataAreaState& data = engine.data();
  if (const auto variable = data.Find(name)) return variable;
  return data.HasRoomFor(1) ? std::optional(data.Add(name)) : std::nullopt;
}

void SweepNameTables(Engine& engine, std::span<const VariableId> variables) {
  DataAreaState& data = engine.data();
  // A copy, since `variables` may be the table's own list.
  for (const VariableId variable : std::vector(variables.begin(), variables.end())) {
    if (variable != VariableId::One && data.Contains(variable)) data.Remove(variable);
  }
  NamelistTable& namelists = engine.namelists();
  const auto exists = [&](const Term& term) { return TermExists(data, term); };
  // Lists are checked after the variables are gone, since TermExists looks at the data. One
  // vanished term removes the whole list, and the loop runs over a copy because Remove changes
  // ids().
  for (const NamelistId list : std::vector(namelists.ids().begin(), namelists.ids().end())) {
    if (std::ranges::all_of(namelists[list], exists)) continue;
    engine.out().Line("('Warning: Namelist ',A8,' is no longer defined.')", namelists.name(list));
    namelists.Remove(list);
  }
}

// Characters are base-40 digits, the first being the lowest: A is 1, Z is 26, 0 is 27, _ is 37 and
// a space 38, while a character outside the alphabet is 40. Eight digits stay below 7e12, which a
// double holds exactly.
double PackNameToNumber(std::string_view name) {
  const std::string padded = LeftJustifyText(name, kNameLength);
  double packed = 0.0;
  for (auto c = padded.rbegin(); c != padded.rend(); ++c) {
    const size_t place = kPackingAlphabet.find(*c);
    packed = packed * kPackingBase + (place == kPackingAlphabet.npos ? kPackingBase : place + 1);
  }
  return packed;
}

std::string UnpackNumberToName(double packed) {
  // Also turns away NaN, and keeps the cast within the range of long long.
  if (!(packed >= 1.0 && packed < 1e15)) return "";
  std::string name;
  // The digits run from 1 to 40, with no zero.
  for (auto rest = static_cast<long long>(packed); rest > 0 && name.size() < kNameLength;) {
    // Subtracting 1 first matches digits that start at 1. For 81, 80 % 40 is 0, giving A, and 80 /
    // 40 leaves 2; then 1 % 40 gives B and nothing is left, so 81 is AB.
    const size_t place = (rest - 1) % kPackingBase;
    name += place < kPackingAlphabet.size() ? kPackingAlphabet[place] : ' ';
    rest = (rest - 1) / kPackingBase;
  }
  return std::string(TrimRight(name));
}

}  // namespace rorode
