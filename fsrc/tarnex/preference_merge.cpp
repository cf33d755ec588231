#include "tarnex/preference_merge.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/output.h"
#include "common/text.h"
#include "estimation/gather_sample.h"
#include "format/format.h"
#include "tarnex/choice_changed_data.h"

namespace rorode {
namespace {

[[noreturn]] void FailSetUp(Engine& engine, std::string_view text) {
  Fail(engine, Message::ChoiceScenarioMergeSetup, text);
}

// "(id=name, type=name)": the variables of the id and of the type.
std::pair<VariableId, VariableId> ReadMergeVariables(Engine& engine, std::string_view text) {
  const auto fault = [&] {
    FailSetUp(engine, "Check :MERGERPSP(id=variable, type=variable) for an error");
  };
  text = Trim(text);
  if (!text.starts_with('(') || !text.ends_with(')')) fault();
  text = text.substr(1, text.size() - 2);
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) fault();
  const auto variable = [&](std::string_view part, std::string_view key) {
    part = Trim(part);
    if (!UpperCaseText(part).starts_with(key)) fault();
    const std::optional<VariableId> found = LookupVariable(engine, Trim(part.substr(key.size())));
    if (!found || *found == VariableId::One) fault();
    return *found;
  };
  return {variable(text.substr(0, comma), "ID="), variable(text.substr(comma + 1), "TYPE=")};
}

// The number of each situation used among all of the sample, from 1.
std::vector<size_t> NumbersOfSituations(const ChoiceSample& sample) {
  std::vector<size_t> skipped;
  for (const SkippedSituation& situation : sample.skipped) skipped.push_back(situation.number);
  std::ranges::sort(skipped);
  std::vector<size_t> numbers;
  size_t number = 0;
  auto next_skipped = skipped.begin();
  while (numbers.size() < sample.used()) {
    ++number;
    if (next_skipped != skipped.end() && *next_skipped == number) {
      ++next_skipped;
      continue;
    }
    numbers.push_back(number);
  }
  return numbers;
}

}  // namespace

std::optional<MergedPreferences> MergeRevealedPreferences(Engine& engine,
                                                          const ModelOptions& options,
                                                          const ChoiceSample& sample) {
  const OptionText& text = options.discrete_choice->merge;
  if (!text) return std::nullopt;
  if (sample.one_row)
    FailSetUp(engine, "Merging SP and RP data. Not possible with 1 line data setup.");
  constexpr size_t kChoiceCountAndNumber = 3;
  if (options.variables.lhs.size() < kChoiceCountAndNumber) {
    FailSetUp(engine, "Merging SP and RP data requires LHS=choice,NALTi,ALTij form.");
  }
  const auto [id, type] = ReadMergeVariables(engine, *text);
  const ChoiceLayout& layout = sample.data.layout;
  // The id and the type of each situation, read at its first row.
  EstimationSample firsts;
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    firsts.rows.push_back(sample.rows[layout.situations[s].begin]);
  }
  const SeriesList read = GatherSeries(engine, firsts, TermList{Term(id), Term(type)});
  const VectorView ids = read[0].values();
  const VectorView types = read[1].values();
  const DataAreaState& data = engine.data();
  const auto given = [&](double value) {
    return !data.IsMissingValue(value) && std::isfinite(value);
  };
  const std::vector<size_t> numbers = NumbersOfSituations(sample);
  std::map<double, size_t> revealed;  // the RP situation of each id
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    if (!given(ids[s]) || !given(types[s]) || types[s] != 0) continue;
    if (!revealed.emplace(ids[s], s).second) {
      Fail(engine, Message::ChoiceScenarioRepeatedId,
           format::Text("('Indiv.',I6,' with ID=',I6,' has same ID as another indiv.')",
                        static_cast<int>(numbers[s]), static_cast<int>(ids[s])));
    }
  }
  MergedPreferences merged{.sample = sample,
                           .simulated = std::vector<bool>(layout.situation_count()),
                           .revealed = revealed.size()};
  std::vector<size_t> source(layout.situation_count());
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    source[s] = s;
    if (!given(types[s]) || types[s] == 0) continue;
    const auto match = given(ids[s]) ? revealed.find(ids[s]) : revealed.end();
    if (match == revealed.end()) {
      ++merged.unmatched;
      continue;
    }
    source[s] = match->second;
    merged.simulated[s] = true;
    ++merged.matched;
  }
  std::vector<size_t> rows;
  merged.sample.data = WithRowsOfSituations(sample.data, source, rows);
  merged.sample.rows.clear();
  for (const size_t r : rows) merged.sample.rows.push_back(sample.rows[r]);
  return merged;
}

void ShowMergedPreferences(Engine& engine, const MergedPreferences& merged) {
  Output& out = engine.out();
  const std::string border = "+" + std::string(55, '-') + "+";
  out.WriteOutputLine(border);
  out.WriteOutputLine("|REVEALED PREFERENCE (RP) / STATED PREFERENCE (SP) DATA |");
  out.WriteOutputLine(border);
  out.WriteOutputLine("| This scenario is based on merged RP and SP data sets  |");
  out.Line("('| The sample contains',I7,' observations marked as RP. |')", merged.revealed);
  out.Line("('| Data search located',I7,' SP scenarios that matched  |')", merged.matched);
  out.Line("('| IDs with an RP observation and',I7,' SP scenarios    |')", merged.unmatched);
  out.WriteOutputLine("| with IDs that did not match any RP observation in the |");
  out.Line("('| full sample of',I7,' total observations. Any remain- |')",
           merged.sample.situation_count);
  out.WriteOutputLine("| ing observations were erroneous or unuseable.         |");
  out.WriteOutputLine(border);
}

}  // namespace rorode
