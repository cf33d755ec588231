/*
 * Carries out three commands that store text for later output: label lists, the roster, and
 * defined names. A label list command shows, deletes or defines lists in the engine's label list
 * table, with members typed in the command or taken from the observation labels of the sample. The
 * roster replaces its whole table each time, while a definition is added to its own. Bad input
 * ends a command through Fail, and what was stored before that point stays.
 */
#include "data/label_commands.h"

#include <algorithm>

#include "common/data_tables.h"
#include "common/engine.h"
#include "common/list_tables.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/text_tables.h"
#include "common/variable_list.h"

namespace rorode {
namespace {

constexpr size_t kMaxLabels = LabelListTable::kMaxMembers;

[[noreturn]] void Refuse(Engine& engine, std::string_view reason) {
  Fail(engine, Message::LabelListRefused, reason);
}

LabelListId ExistingList(Engine& engine, std::string_view word) {
  // The comparison counts as 0 or 1, so one leading semicolon is skipped: LIST;CITIES and
  // LISTCITIES find the same list.
  const auto list = engine.label_lists().Find(ShortName(word.substr(word.starts_with(';'))));
  if (!list) Refuse(engine, "Did not find list to LIST or DELETE in table.");
  return *list;
}

void ShowList(Engine& engine, LabelListId list) {
  Output& out = engine.out();
  out.Rule(73);
  out.Line("('Label List ',A8,' =')", engine.label_lists().name(list));
  out.Line("((11X,7(A8,1X)))", engine.label_lists()[list]);
  out.Rule(73);
}

// The list kept for the last model is refused with a plain line of output, not a failure, so the
// command still ends normally.
void DeleteList(Engine& engine, LabelListId list) {
  if (list == LabelListTable::kLastModel) {
    return engine.out().WriteOutputLine("Cannot delete LSTMODEL list.");
  }
  // Printed before the removal, since the name is looked up by the id that is about to be given
  // up.
  engine.out().Line("('Label list ',A8,' is no longer defined.')", engine.label_lists().name(list));
  engine.label_lists().Remove(list);
}

// The labels of the sample's observations, or one for each run of observations with the same label.
std::vector<std::string> SampleLabels(Engine& engine, bool by_group) {
  const ObservationLabels& observations = engine.table<ObservationLabels>();
  if (observations.labels.empty()) {
    Refuse(engine, "There are no observation labels stored with these data");
  }
  std::vector<std::string> labels;
  std::string previous;
  for (const size_t row : engine.sample()) {
    // A longer sample is cut off here without a message, so a list from the sample cannot reach
    // the refusal for size in DefineList.
    if (labels.size() == kMaxLabels) break;
    const std::string label = ShortName(SqueezeBlanks(observations.of_row(row)));
    // Only neighbours are compared. Labels A, A, B, A give A, B, A by group, so a label that
    // returns later is entered again.
    if (!by_group || label != previous) labels.push_back(label);
    previous = label;
  }
  return labels;
}

void DefineList(Engine& engine, std::string_view specification) {
  // The equals sign has to come within the first 10 characters, which also catches a command that
  // is neither a definition nor a known word.
  if (!Contains(specification.substr(0, 10), "=")) {
    Refuse(engine, "No equals sign found in LABELS command.");
  }
  LabelListTable& lists = engine.label_lists();
  const std::string name = ShortName(Before(specification, '='));
  RequireNameAvailable(engine, name, NameKind::LabelList);
  if (lists.Find(name) == LabelListTable::kLastModel) {
    Refuse(engine, "LSTMODEL is reserved for program use. Change the name.");
  }
  // A full table still allows an existing list to be redefined, because that needs no new place.
  if (!lists.Find(name) && lists.is_full()) {
    Refuse(engine, "25 label lists already exist. No room for a new one.");
  }
  const std::string_view members = After(specification, '=');
  const bool by_group = members.starts_with("_GROUP_");
  std::vector<std::string> labels = by_group || members.starts_with("_OBS_")
                                        ? SampleLabels(engine, by_group)
                                        : ReadListFromCommand(engine, members);
  if (labels.size() > kMaxLabels) {
    Refuse(engine, format::Text("('Label list ',A8,' is full. Unable to store')", name));
  }
  lists.Set(name, std::move(labels));
}

}  // namespace

// Does nothing while replications are active. The words LIST and DELETE count only when the text
// has no equals sign, so LIST=A,B defines a list named LIST.
void RunLabelListCommand(Engine& engine, const Command& command) {
  if (engine.run().IsReplicationActive()) return;
  const std::string_view text = command.text;
  if (!Contains(text, "=")) {
    if (text.starts_with("LIST")) return ShowList(engine, ExistingList(engine, text.substr(4)));
    if (text.starts_with("DELETE")) return DeleteList(engine, ExistingList(engine, text.substr(6)));
    if (engine.run().procedure) return;  // LABEL;10, the target of a jump
  }
  // Several lists may be defined in one command. They are stored one by one, so those before a
  // faulty one remain.
  for (const std::string_view specification : Split(text, ';')) DefineList(engine, specification);
}

// Lines are separated by backslashes and cut to 80 characters. Without values they keep the order
// typed; with values they are ranked from the largest down.
void RunRosterCommand(Engine& engine, const Command& command) {
  constexpr std::string_view kSyntax = "Syntax error in ROSTER command";
  // A roster that fails keeps only the lines of this command read before the fault.
  std::vector<RosterTable::Entry>& entries = engine.table<RosterTable>().entries;
  entries.clear();
  const std::optional<std::string_view> list = FindOptionValue(command.text, "LIST=");
  if (!list) Fail(engine, Message::RosterSyntax, kSyntax);
  const bool has_values = HasOption(command.text, "VALU");

  for (const std::string_view entry : Split(*list, '\\')) {
    // Lines past the capacity are ignored. With values too, it is the first lines typed that are
    // kept, not the largest.
    if (entries.size() == RosterTable::kCapacity) break;
    if (!has_values) {
      entries.push_back({std::string(entry.substr(0, 80))});
      continue;
    }
    const std::optional<double> value =
        Contains(entry, "=")
            ? ResolveExpressionOperand(engine, UpperCaseText(Trim(After(entry, '='))))
            : std::nullopt;
    // With values asked for, a line without an equals sign fails just as one whose value cannot be
    // resolved.
    if (!value) Fail(engine, Message::RosterSyntax, kSyntax);
    entries.push_back({std::string(Before(entry, '=').substr(0, 80)), value});
    // Sorting after each line keeps the table in order even if a later one fails. Being stable,
    // the sort leaves equal values in the order typed.
    std::ranges::stable_sort(entries, std::greater(), &RosterTable::Entry::value);
  }
}

void RunDefineCommand(Engine& engine, const Command& command) {
  // Reads the command as typed, so that the text after the equals sign keeps its case; only the
  // name is put in capitals.
  const std::string name = UpperCaseText(SqueezeBlanks(Before(command.typed, '=')));
  if (!Contains(command.typed, "=") || name.empty() || name.size() > kNameLength) {
    Fail(engine, Message::DefineRefused,
         "Expected DEFINE;name=text$ with a name of 1 to 8 characters");
  }
  // The text is trimmed at its ends but may be empty, as only the name is checked.
  if (!engine.table<DefinedNameTable>().Define(name, Trim(After(command.typed, '=')))) {
    Fail(engine, Message::DefineRefused, "DEFINE. The table of 1000 descriptions is full.");
  }
}

}  // namespace rorode
