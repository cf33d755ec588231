/*
 * Defines, combines, creates and deletes namelists. A definition passes through TargetName, which
 * settles the name, and ReadMembers, which expands variables or applies a set operation to
 * existing lists; the table is changed last, so a refused definition leaves the old list alone.
 * The (NEW) form goes its own way through CreateList: it checks the names, asks before replacing
 * data, creates the variables and then stores the list. Specifications are carried out in order,
 * and those done before a failure stand.
 */
#include "kernel/commands/namelist.h"

#include <algorithm>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/engine_host.h"
#include "common/list_tables.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/output.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "data/sample_commands.h"
#include "expressions/create.h"

namespace rorode {
namespace {

constexpr size_t kLongestWord = 10;

enum class SetOperation { And, Xor, Or };

// The bracket is part of the match, so a variable whose name merely begins with OR or AND is not
// taken for an operation.
std::optional<SetOperation> OperationOf(std::string_view definition) {
  if (definition.starts_with("AND(")) return SetOperation::And;
  if (definition.starts_with("XOR(")) return SetOperation::Xor;
  if (definition.starts_with("OR(")) return SetOperation::Or;
  return std::nullopt;
}

// The name under which a list is to be stored: that of the list it replaces, or a free one.
std::string TargetName(Engine& engine, std::string_view specification) {
  // The position of '=' is the length of the name, so 9 characters pass and 10 are refused. A
  // missing '=' gives npos, the largest value, and is refused by the same test.
  if (specification.find('=') >= kLongestWord) Fail(engine, Message::NamelistSyntax);
  const std::string_view word = Before(specification, '=');
  const NamelistTable& lists = engine.namelists();
  // Falls back on the word as written when no name can be scanned from it.
  const std::string name = ScanNameInCommand(engine, word).value_or(std::string(word));
  // Comes before the test for a full table, since replacing a list takes no new place.
  if (lists.Find(name)) return name;
  if (lists.is_full()) Fail(engine, Message::NamelistTableFull);
  if (!CheckNameAvailable(engine, name, NameKind::Namelist)) {
    Fail(engine, Message::NamelistNameConflict);
  }
  return name;
}

bool Holds(const TermList& list, const Term& term) {
  return std::ranges::find(list, term) != list.end();
}

// XOR keeps the members that are not in every list.
TermList Combine(Engine& engine, SetOperation operation, std::string_view names) {
  const NamelistTable& table = engine.namelists();
  std::vector<TermList> lists;
  // ExpandNameList yields positions among the names, which are turned into ids to reach the lists.
  for (const size_t place : ExpandNameList(engine, names, NamesIn(table))) {
    lists.push_back(table[table.ids()[place]]);
  }
  TermList members;
  for (const TermList& list : lists) {
    for (const Term& term : list) {
      // With A = X,Y and B = Y,Z, only Y is in all lists: AND gives Y, XOR gives X,Z and OR gives
      // X,Y,Z. With three lists, XOR also keeps a term that is in two of them.
      const bool in_all =
          std::ranges::all_of(lists, [&](const TermList& other) { return Holds(other, term); });
      const bool wanted =
          operation == SetOperation::Or || in_all == (operation == SetOperation::And);
      // Members keep the order in which they are first met, and one that several lists share is
      // added once.
      if (wanted && !Holds(members, term)) members.push_back(term);
    }
  }
  return members;
}

TermList ReadMembers(Engine& engine, std::string_view definition) {
  try {
    if (const auto operation = OperationOf(definition)) {
      return Combine(engine, *operation, Before(After(definition, '('), ')'));
    }
    return ExpandVariableList(
        engine, definition, {.interactions = ListRules::Interactions::InNamelist, .listing = true});
  } catch (const CommandError&) {
    // Whatever went wrong in reading the members, the command ends with this one message.
    Fail(engine, Message::NamelistBadVariable);
  }
}

void DefineList(Engine& engine, std::string_view specification) {
  const std::string name = TargetName(engine, specification);
  // Read in full before the list is stored, so a list may be redefined from itself, as in
  // L=OR(L,M).
  TermList members = ReadMembers(engine, After(specification, '='));
  if (members.size() > NamelistTable::kMaxMembers) Fail(engine, Message::NamelistTooLong);
  engine.namelists().Set(name, std::move(members));
}

void DeleteLists(Engine& engine, std::string_view names) {
  NamelistTable& lists = engine.namelists();
  for (const std::string_view name : Split(names, ',')) {
    // A name that is no namelist is passed over without a message.
    if (const auto list = lists.Find(ShortName(name))) lists.Remove(*list);
  }
}

// Checks the names of the variables to be created, before any data is touched.
std::vector<std::string> NewVariableNames(Engine& engine, std::string_view list) {
  if (OperationOf(list)) {
    Fail(engine, Message::NamelistNewRefused,
         "NAMELIST;(NEW) Cannot use OR/XOR/AND constructions.");
  }
  std::vector<std::string> names;
  for (const std::string_view word : Split(list, ',')) {
    // Names written without commas between them run together into one long word, hence the wording
    // of the message.
    if (word.size() > kLongestWord) {
      Fail(engine, Message::NamelistNewRefused, "Did not find commas or $ between or after names");
    }
    names.push_back(ShortName(word));
    RequireNameAvailable(engine, names.back(), NameKind::Variable);
  }
  if (names.size() > NamelistTable::kMaxMembers) Fail(engine, Message::NamelistTooLong);
  return names;
}

// Asks at most one question: about the list if it exists, otherwise about the variables, and none
// when nothing would be replaced. On a refusal CreateList ends without a change.
bool MayReplace(Engine& engine, const std::string& list, const std::vector<std::string>& names) {
  if (engine.namelists().Find(list)) {
    return engine.host().AskYesNo("OK to clear existing namelist and variables in it?", true);
  }
  const auto exists = [&](const std::string& name) { return engine.data().Find(name).has_value(); };
  return std::ranges::none_of(names, exists) ||
         engine.host().AskYesNo("OK to clear existing variables for new list?", true);
}

// The form is the text up to the closing bracket, which is itself not included. Any form not named
// here, the plain "(NEW" among them, fills with _MV_.
std::string_view FillFormula(std::string_view form) {
  if (form == "(NEW=U") return "RNU(0,1)";
  if (form == "(NEW=N") return "RNN(0,1)";
  return form == "(NEW=0" ? "0" : "_MV_";
}

// (NEW)list=names, (NEW=U)list=names and so on, with or without a ";" after the bracket.
void CreateList(Engine& engine, std::string_view text) {
  // The caller has joined the specifications again, because a ";" after the bracket splits them:
  // "(NEW);L=A,B" becomes "L=A,B" here. Anything after a further ";" is dropped.
  std::string_view definition = After(text, ')');
  if (definition.starts_with(';')) definition.remove_prefix(1);
  definition = Before(definition, ';');
  const std::string list = TargetName(engine, definition);
  const std::vector<std::string> names = NewVariableNames(engine, After(definition, '='));
  // The list can't share its name with one of its own variables. Neither exists yet, so the checks
  // for free names would not notice.
  if (std::ranges::count(names, list) > 0) Fail(engine, Message::NamelistNameConflict);
  if (!MayReplace(engine, list, names)) return;

  // Whoever answered the question, and the batch run answers it alone, the output keeps a record
  // of the data that the new list takes the place of.
  std::vector<std::string> replaced;
  for (const std::string& name : names) {
    if (engine.data().Find(name)) replaced.push_back(name);
  }
  if (!replaced.empty()) {
    engine.out().WriteOutputLine("Existing variables cleared for the new list: " +
                                 Join(replaced, ", "));
  }

  // The variables are filled with all rows in the sample. Nothing here puts the earlier sample
  // back.
  SampleAllRows(engine);
  const std::string formula(FillFormula(Before(text, ')')));
  TermList members;
  for (const std::string& name : names) {
    RunCreateCommand(engine, name + '=' + formula);
    // The variable must exist by now, since value() throws on an empty result.
    members.emplace_back(engine.data().Find(name).value());
  }
  engine.namelists().Set(list, std::move(members));
}

}  // namespace

void RunNamelistCommand(Engine& engine, const ModelOptions& options) {
  constexpr std::string_view kDelete = "DELETE";
  const std::vector<std::string>& specifications = options.specifications;
  if (specifications.empty()) Fail(engine, Message::NamelistSyntax);
  if (specifications.front().starts_with("(NEW")) {
    return CreateList(engine, Join(specifications, ";"));
  }
  for (const std::string& specification : specifications) {
    // Compares addresses, which works because the loop variable is a reference into the list
    // itself.
    const bool is_first = &specification == &specifications.front();
    // DELETE counts as the verb only at the start and without an equals sign; "DELETE=X" defines a
    // list of that name.
    if (is_first && specification.starts_with(kDelete) && !Contains(specification, "=")) {
      // A specification that ends in '=' has no members, and is skipped rather than refused.
      DeleteLists(engine, std::string_view(specification).substr(kDelete.size()));
    } else if (!specification.ends_with('=')) {
      DefineList(engine, specification);
    }
  }
}

}  // namespace rorode
