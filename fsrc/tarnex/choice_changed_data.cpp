/*
 * Rebuilds the data of a choice model after its input variables change, or for other rows of its
 * situations. ChangeableData gathers the inputs again over the sample's rows, and a caller hands
 * changed columns, in the same order, to DataWith and SituationValuesWith, which rerun the stored
 * terms on them. Enters, LinearEntries and ReadOnce tell where an input matters. The free
 * functions that take ChoiceData select or repeat rows without reading any input.
 */
#include "tarnex/choice_changed_data.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <variant>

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
  // Points into the sample, which must outlive this object.
  reading_ = &*sample.reading;
  EstimationSample rows;
  rows.rows.assign(sample.rows.begin(), sample.rows.end());
  const SeriesList inputs = GatherSeries(engine, rows, reading_->inputs);
  for (size_t i = 0; i < inputs.size(); ++i) {
    variables_.push_back(reading_->inputs[i].variable);
    const VectorView column = inputs[i].values();
    values_.emplace_back(column.begin(), column.begin() + static_cast<ptrdiff_t>(rows.size()));
  }
  const StoredSituationValues& once = reading_->situation_values;
  if (once.forms.empty()) return;
  EstimationSample firsts;
  // The values held once for a situation come from its first row, which the layout may lack, so
  // those rows are gathered apart from the sample's.
  firsts.rows.assign(once.first_rows.begin(), once.first_rows.end());
  const SeriesList at_first = GatherSeries(engine, firsts, reading_->inputs);
  for (const Series& input : at_first) {
    const VectorView column = input.values();
    first_values_.emplace_back(column.begin(),
                               column.begin() + static_cast<ptrdiff_t>(firsts.rows.size()));
  }
  const ChoiceLayout& layout = sample.data.layout;
  first_layout_rows_.assign(layout.situation_count(), std::nullopt);
  for (size_t s = 0; s < layout.situation_count() && s < once.first_rows.size(); ++s) {
    for (size_t r = layout.situations[s].begin; r < layout.situations[s].end; ++r) {
      // If the sample keeps rows 11 and 12 of a situation whose first row is 10, no row matches,
      // and SituationValuesWith falls back on the value gathered above.
      if (sample.rows[r] == once.first_rows[s]) first_layout_rows_[s] = r;
    }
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
    // The stored terms number the inputs from 1, so index 2 is stored as 3, and the second input
    // counts only in a term of form 2.
    if (terms.first[t] == index + 1 || (terms.forms[t] == 2 && terms.second[t] == index + 1)) {
      return true;
    }
  }
  return false;
}

// Gives the coefficient and factor of each term by which the input enters the alternative. An
// empty list means that it does not enter; no list at all means that some term is not linear in
// it: it is the second input, the form is not 0, a Box-Cox transformation applies, or the input is
// not a plain variable. One such term discards the entries found before it.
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

// Expects a column for each input, the unchanged ones included. The layout, the responses and the
// rest are copied from the sample, and just the attributes and the Box-Cox values are read anew;
// nothing is returned if that reading fails.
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

bool ChangeableData::ReadOnce(size_t index) const {
  const StoredSituationValues& once = reading_->situation_values;
  for (size_t c = 0; c < once.forms.size(); ++c) {
    if (once.first[c] == index + 1 || (once.forms[c] == 2 && once.second[c] == index + 1)) {
      return true;
    }
  }
  return false;
}

std::optional<SituationValues> ChangeableData::SituationValuesWith(
    const std::vector<Vector>& values) const {
  const ChoiceLayout& layout = sample_.data.layout;
  if (first_values_.size() != values.size()) return std::nullopt;
  SeriesList inputs;
  for (size_t i = 0; i < values.size(); ++i) {
    Vector column = values[i];
    for (size_t s = 0; s < layout.situation_count(); ++s) {
      const std::optional<size_t> row = first_layout_rows_[s];
      // Puts one value for each situation behind the rows: with 6 rows and 2 situations the column
      // has 8, and that of situation 1 is at 6 + 1 = 7. It is the changed value where the layout
      // has the first row, and the gathered one elsewhere.
      column.push_back(row ? values[i][*row] : first_values_[i][s]);
    }
    inputs.emplace_back("", SharedColumn(std::move(column)));
  }
  std::optional<Matrix> read =
      ReadSituationValuesAgain(reading_->situation_values, layout, inputs, reading_->terms.missing);
  if (!read) return std::nullopt;
  const size_t nests = reading_->nest_term_count;
  SituationValues split{Matrix(read->rows(), nests), Matrix(read->rows(), read->columns() - nests)};
  for (size_t s = 0; s < read->rows(); ++s) {
    for (size_t c = 0; c < read->columns(); ++c) {
      (c < nests ? split.nests(s, c) : split.covariates(s, c - nests)) = (*read)(s, c);
    }
  }
  return split;
}

namespace {

Matrix RowsOfMatrix(const Matrix& matrix, const std::vector<size_t>& rows) {
  Matrix kept(rows.size(), matrix.columns());
  for (size_t i = 0; i < rows.size(); ++i)
    std::ranges::copy(matrix.row(rows[i]), kept.row(i).begin());
  return kept;
}

Vector RowsOfVector(const Vector& values, const std::vector<size_t>& rows) {
  Vector kept(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) kept[i] = values[rows[i]];
  return kept;
}

Responses RowsOfResponses(const Responses& responses, const std::vector<size_t>& rows) {
  return std::visit(
      [&](const auto& of) -> Responses {
        using Kind = std::decay_t<decltype(of)>;
        if constexpr (std::is_same_v<Kind, Choices>) {
          return Choices{RowsOfVector(of.chosen, rows)};
        } else if constexpr (std::is_same_v<Kind, Counts>) {
          return Counts{RowsOfVector(of.counts, rows)};
        } else if constexpr (std::is_same_v<Kind, Shares>) {
          return Shares{RowsOfVector(of.shares, rows)};
        } else if constexpr (std::is_same_v<Kind, Ranks>) {
          return Ranks{RowsOfVector(of.ranks, rows)};
        } else {
          return BestWorst{RowsOfVector(of.codes, rows), of.sequence};
        }
      },
      responses);
}

// The data of `rows` of `data`, in situations of `sizes` rows each, of the same individuals.
ChoiceData DataOfRows(const ChoiceData& data, const std::vector<size_t>& rows,
                      const std::vector<size_t>& sizes) {
  const ChoiceLayout& layout = data.layout;
  ChoiceData kept;
  kept.layout.situations = GroupLayout::OfSizes(sizes);
  // These are blocks of situations, so they hold just if sizes has an entry for each situation of
  // data, in the same order.
  kept.layout.individuals = layout.individuals;
  kept.layout.alternative_count = layout.alternative_count;
  for (const size_t r : rows) kept.layout.alternative.push_back(layout.alternative[r]);
  kept.attributes = RowsOfMatrix(data.attributes, rows);
  kept.box_cox = data.box_cox;
  if (data.box_cox.values.rows() == layout.row_count()) {
    kept.box_cox.values = RowsOfMatrix(data.box_cox.values, rows);
  }
  kept.responses = RowsOfResponses(data.responses, rows);
  kept.alternative_weights = data.alternative_weights;
  kept.largest_regret = data.largest_regret;
  return kept;
}

}  // namespace

ChoiceData AmongAlternatives(const ChoiceData& data, const std::vector<bool>& listed,
                             std::vector<size_t>& rows) {
  const ChoiceLayout& layout = data.layout;
  rows.clear();
  std::vector<size_t> sizes;
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    const Block block = layout.situations[s];
    const size_t first = rows.size();
    for (size_t r = block.begin; r < block.end; ++r) {
      if (listed[layout.alternative[r]]) rows.push_back(r);
    }
    // A situation without a listed alternative keeps its first row, since dropping the situation
    // would shift the blocks of the individuals.
    if (rows.size() == first) rows.push_back(block.begin);
    sizes.push_back(rows.size() - first);
  }
  return DataOfRows(data, rows, sizes);
}

// Situation i of the result is a copy of situation source[i], which may occur more than once. With
// three rows in each situation, source 0, 0, 2 gives the rows 0, 1, 2, 0, 1, 2, 6, 7, 8, and rows
// tells the caller where each came from.
ChoiceData WithRowsOfSituations(const ChoiceData& data, const std::vector<size_t>& source,
                                std::vector<size_t>& rows) {
  rows.clear();
  std::vector<size_t> sizes;
  for (const size_t s : source) {
    const Block block = data.layout.situations[s];
    for (size_t r = block.begin; r < block.end; ++r) rows.push_back(r);
    sizes.push_back(block.size());
  }
  return DataOfRows(data, rows, sizes);
}

// Splits names at the commas, trims each and puts it in upper case, and skips empty ones and
// repeats: "a,,B,a" looks up A and B. The first unknown name ends the search, with the
// alternatives before it left in the result.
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
