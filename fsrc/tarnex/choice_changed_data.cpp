#include "tarnex/choice_changed_data.h"

#include <algorithm>
#include <string>

#include "common/messages.h"
#include "common/text.h"
#include "estimation/gather_sample.h"
#include "format/format.h"

namespace rorode {

ChangeableData::ChangeableData(Engine& engine, const ChoiceSample& sample, std::string_view step)
    : sample_(sample) {
  if (!sample.reading || sample.rows.size() != sample.data.layout.row_count()) {
    Fail(engine, Message::ChoiceNotSimulated, std::string(step) + " cannot read the data again.");
  }
  reading_ = &*sample.reading;
  EstimationSample rows;
  rows.rows.assign(sample.rows.begin(), sample.rows.end());
  const SeriesList inputs = GatherSeries(engine, rows, reading_->inputs);
  for (size_t i = 0; i < inputs.size(); ++i) {
    variables_.push_back(reading_->inputs[i].variable);
    const VectorView column = inputs[i].values();
    values_.emplace_back(column.begin(), column.begin() + static_cast<ptrdiff_t>(rows.size()));
  }
}

std::optional<size_t> ChangeableData::IndexOf(VariableId variable) const {
  const auto found = std::ranges::find(variables_, variable);
  if (found == variables_.end()) return std::nullopt;
  return static_cast<size_t>(found - variables_.begin());
}

bool ChangeableData::Enters(size_t index, size_t alternative) const {
  const StoredUtilityTerms& terms = reading_->terms;
  for (size_t t = 0; t < terms.alternatives.size(); ++t) {
    if (terms.alternatives[t] != alternative) continue;
    if (terms.first[t] == index + 1 || (terms.forms[t] == 2 && terms.second[t] == index + 1)) {
      return true;
    }
  }
  return false;
}

std::optional<std::vector<ChangeableData::LinearEntry>> ChangeableData::LinearEntries(
    size_t index, size_t alternative) const {
  const StoredUtilityTerms& terms = reading_->terms;
  std::vector<LinearEntry> entries;
  for (size_t t = 0; t < terms.alternatives.size(); ++t) {
    if (terms.alternatives[t] != alternative) continue;
    const bool first = terms.first[t] == index + 1;
    if (!first && !(terms.forms[t] == 2 && terms.second[t] == index + 1)) continue;
    if (!first || terms.forms[t] != 0 || terms.box_cox[t] ||
        !reading_->inputs[index].is_variable()) {
      return std::nullopt;
    }
    entries.push_back({terms.coefficients[t], terms.first_factors[t]});
  }
  return entries;
}

std::optional<ChoiceData> ChangeableData::DataWith(const std::vector<Vector>& values) const {
  SeriesList inputs;
  for (size_t i = 0; i < values.size(); ++i) inputs.emplace_back("", SharedColumn(values[i]));
  std::optional<ReadAttributes> read =
      ReadAttributesAgain(reading_->terms, sample_.data.layout, inputs);
  if (!read) return std::nullopt;
  ChoiceData data = sample_.data;
  data.attributes = std::move(read->attributes);
  data.box_cox.values = std::move(read->box_cox);
  return data;
}

NamedAlternatives FindAlternatives(const ChoiceSet& choices, std::string_view names) {
  NamedAlternatives found;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(',', start);
    if (end == std::string_view::npos) end = names.size();
    const std::string name = UpperCaseText(Trim(names.substr(start, end - start)));
    if (!name.empty()) {
      const std::optional<size_t> alternative = choices.Find(name);
      if (!alternative) {
        found.unknown = name;
        return found;
      }
      if (std::ranges::find(found.alternatives, *alternative) == found.alternatives.end()) {
        found.alternatives.push_back(*alternative);
      }
    }
    start = end + 1;
  }
  return found;
}

}  // namespace rorode
