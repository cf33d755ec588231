/*
 * Sets up and rearranges data in which a group takes several observations. SETPANEL writes the
 * size of its group next to each observation and records the two variables in PanelSetup;
 * SETCHOICE records its four variables in ChoiceSetup. Both leave handles in the engine's tables,
 * where capturing a session finds them. Reordering changes the stored rows themselves, together
 * with their labels, but only those in the current sample.
 */
#include "common/command.h"
#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/text.h"
#include "data/naming.h"
#include "data/panel.h"
#include "expressions/create.h"

namespace rorode {
namespace {

// The message for a larger sample spells this number out, so the two must change together.
constexpr std::size_t kMaxReordered = 250'000;

// size_name is a view into the command's text and is good only as long as that text is. It stays
// empty when the option is absent, which selects a default name later.
struct PanelRequest {
  std::optional<VariableId> group;
  bool is_cluster = false;
  std::optional<std::string_view> size_name;
};

// Only the first three or four letters of an option count, and a later option replaces an earlier
// one: CLUSTER=a followed by GROUP=b leaves group b with is_cluster false. Whether a group was
// given at all is left to the caller.
PanelRequest ParsePanelRequest(Engine& engine, std::string_view text) {
  PanelRequest request;
  for (const std::string_view option : SplitSpecifications(text)) {
    if (option.starts_with("GROU") || option.starts_with("CLUS")) {
      request.is_cluster = option.starts_with("CLUS");
      request.group = LookupVariable(engine, After(option, '='));
      if (!request.group) {
        Fail(engine, Message::SetPanelFailed,
             "Did not find variable given in ;Group/Cluster=name.");
      }
    } else if (option.starts_with("PDS") || option.starts_with("SIZ")) {
      request.size_name = After(option, '=');
    } else {
      Fail(engine, Message::SetPanelFailed,
           "Spec in command is not one of GROUP,CLUSTER,PDS or SIZE.");
    }
  }
  return request;
}

// The variable of a SETCHOICE option that is to be filled, unless it is one of the identifiers.
std::optional<std::string> ChoiceTarget(Engine& engine, std::optional<std::string_view> word,
                                        VariableId group, VariableId choice) {
  const std::optional<std::string> name = ScanNameInCommand(engine, word.value_or(""));
  if (!name || name->empty()) return std::nullopt;
  // An empty result equals neither identifier, so a name not yet in use passes this test.
  const std::optional<VariableId> existing = engine.data().Find(*name);
  if (existing == group || existing == choice) return std::nullopt;
  if (!CheckNameAvailable(engine, *name, NameKind::Variable)) return std::nullopt;
  return name;
}

std::optional<ChoiceSetup::Variables> SetUpChoices(Engine& engine, std::string_view text) {
  const auto group = LookupVariable(engine, FindOptionValue(text, "GROU").value_or(""));
  const auto choice = LookupVariable(engine, FindOptionValue(text, "CHOI").value_or(""));
  if (!group || !choice) return std::nullopt;
  // A GROUP of ONE means that persons are not told apart. NSET is then not looked at, and ONE
  // stands in for the task count.
  const bool has_persons = group != VariableId::One;
  const auto set_size = ChoiceTarget(engine, FindOptionValue(text, "CSET"), *group, *choice);
  const auto task_count = has_persons
                              ? ChoiceTarget(engine, FindOptionValue(text, "NSET"), *group, *choice)
                              : std::nullopt;
  // Both targets are settled before either is created, so a refusal here adds no variable.
  if (!set_size || (has_persons && !task_count)) return std::nullopt;
  // A variable that exists is reused, and its values in the sample are overwritten: 0 for set
  // sizes and 1 for task counts.
  const auto create = [&](const std::string& name, double value) {
    const VariableId variable = GetOrCreateVariable(engine, name);
    engine.data().Fill(variable, engine.sample(), value);
    return variable;
  };
  return ChoiceSetup::Variables{*group, *choice, create(*set_size, 0),
                                has_persons ? create(*task_count, 1) : VariableId::One};
}

}  // namespace

// The checks come first, then the sizes, and only then the new variable and its values. PanelSetup
// is written last, so a command that fails keeps the earlier panel, unlike SETCHOICE.
void RunSetPanelCommand(Engine& engine, const Command& command) {
  const PanelRequest request = ParsePanelRequest(engine, command.text);
  constexpr std::string_view kIncomplete = "Unable to set up GROUP and PDS variables in SETPANEL";
  if (!request.group) Fail(engine, Message::SetPanelFailed, kIncomplete);

  // Without a PDS or SIZE option the sizes go to NC for clusters and to TI for groups.
  const std::string name = ShortName(request.size_name.value_or(request.is_cluster ? "NC" : "TI"));
  std::optional<VariableId> size = LookupVariable(engine, name);
  // The sizes would overwrite the identifier.
  if (size == request.group || size == VariableId::One)
    Fail(engine, Message::SetPanelFailed, kIncomplete);
  // Only a new variable needs a valid name and room; an existing one is overwritten.
  if (!size) {
    if (name.empty() || !CheckNameAvailable(engine, name, NameKind::Variable)) {
      Fail(engine, Message::SetPanelFailed,
           request.size_name ? ";Pds/Size=name gives an invalid name to use for variable"
                             : "bad name");
    }
    CheckRoomForVariable(engine, 1, "Creating PDS or SIZE variable for panel");
  }
  const Vector sizes = GroupSizeOfEachObservation(engine, *request.group);
  if (!size) size = engine.data().Add(name);
  // sizes has one value for each observation, in sample order, and Scatter takes them to the rows
  // of the sample.
  engine.data().Scatter(*size, engine.sample(), sizes);
  engine.table<PanelSetup>().variables = {*request.group, *size};
}

void RunSetChoiceCommand(Engine& engine, const Command& command) {
  std::optional<ChoiceSetup::Variables>& variables = engine.table<ChoiceSetup>().variables;
  // Cleared first, so a command that fails leaves no choice set-up behind, not even the previous
  // one.
  variables.reset();
  variables = SetUpChoices(engine, command.text);
  if (variables) return;
  // The explanation is printed as ordinary output and the command returns normally, without going
  // through Fail.
  for (const std::string_view line : {"Problem in SETCHOICE command for choice data.",
                                      "SETCHOICE command must specify all four parts:",
                                      "  ; GROUP  = existing group (individual) ID variable",
                                      "  ; CHOICE = existing task ID variable",
                                      "  ; CSET   = variable to create for choice set sizes",
                                      "  ; NSET   = variable to create for person number of tasks",
                                      "CSET and NSET must not be the same as GROUP or CHOICE.",
                                      "Check command for one of these not specified correctly."}) {
    engine.out().WriteOutputLine(line);
  }
}

// Expects the sample in blocks of one period each, and leaves it in blocks of one individual each.
// A period count that is missing, unreadable or not positive does nothing, without a message.
// Nothing is moved in a replicate pass either: the move is not idempotent, so repeating it would
// in general scramble rows already in place.
void RunReorderCommand(Engine& engine, const Command& command) {
  const int period_count = ResolveInteger(engine, After(command.text, '=')).value_or(0);
  if (engine.run().IsReplicatePass() || period_count <= 0) return;
  const auto periods = static_cast<std::size_t>(period_count);
  const Sample& sample = engine.sample();
  if (sample.size() % periods != 0) {
    Fail(engine, Message::ReorderNeedsBalancedPanel,
         "Reordering can only be done for balanced panels");
  }
  if (sample.size() > kMaxReordered) {
    Fail(engine, Message::ReorderRefused, "Can only reorder up to 250,000 observations");
  }
  // A drawn sample can hold a row more than once, and then there is no one-to-one move of rows.
  if (sample.is_drawn())
    Fail(engine, Message::ReorderRefused, "Reordering cannot be done for bootstrapped data.");

  DataAreaState& data = engine.data();
  const std::size_t individuals = sample.size() / periods;
  // With 6 observations and 2 periods there are 3 individuals, and positions 0 to 5 take from 0,
  // 3, 1, 4, 2, 5. Position 3 is 3 % 2 * 3 + 3 / 2 = 4, the second period of the second
  // individual.
  const auto source_row = [&](std::size_t k) {
    return sample[k % periods * individuals + k / periods];
  };
  // Worked out once, so that each variable and the labels move in the same way.
  std::vector<std::size_t> sources(sample.size());
  for (std::size_t k = 0; k < sample.size(); ++k) sources[k] = source_row(k);
  for (const VariableId variable : data.variables()) data.MoveRows(variable, sample, sources);
  ObservationLabels& labels = engine.table<ObservationLabels>();
  // The copy is needed because labels are overwritten while others are still to be read: in the
  // example above, position 2 wants the label of row 1 after position 1 has replaced it.
  const ObservationLabels before = labels;
  // Stops at the first sampled row that lies past the stored labels. A source row can lie past
  // them too, so it is read through of_row and not by index.
  for (std::size_t k = 0; k < sample.size() && sample[k] < labels.labels.size(); ++k) {
    labels.labels[sample[k]] = before.of_row(sources[k]);
  }

  ReportLines note;
  for (const std::string_view line : {"==================================================",
                                      "= The entire data set has been reordered so that =",
                                      "= the balanced panel is arranged by individual   =",
                                      "= rather than by period.  Note that only the ob- =",
                                      "= servations in the current sample have been     =",
                                      "= affected by the rearrangement of the data set. =",
                                      "==================================================", ""}) {
    note.AddText(line);
  }
  engine.out().FlushReportLines(note);
}

}  // namespace rorode
