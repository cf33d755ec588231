/*
 * Prepares a scenario on merged revealed (RP) and stated (SP) preference data: each SP situation
 * takes the rows of the RP situation with the same id, and the others keep their own. All
 * situations that have rows are first listed with their id and type, those the fit skipped
 * included. The skipped RP ones are laid out again and appended after the used ones, so that they
 * too can serve as a source. A list with the source of each situation then drives the copying of
 * rows, and the counts made on the way fill the printed box.
 */
#include "tarnex/preference_merge.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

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
  // The key is matched in either case, and blanks may follow its equals sign but not precede it.
  // The constant One is refused, as it cannot tell one id or type from another.
  const auto variable = [&](std::string_view part, std::string_view key) {
    part = Trim(part);
    if (!UpperCaseText(part).starts_with(key)) fault();
    const std::optional<VariableId> found = LookupVariable(engine, Trim(part.substr(key.size())));
    if (!found || *found == VariableId::One) fault();
    return *found;
  };
  // The order is fixed: the id comes first, then the type.
  return {variable(text.substr(0, comma), "ID="), variable(text.substr(comma + 1), "TYPE=")};
}

// The test for finite values matters beyond the missing code: a NaN id would break the ordering of
// the map of ids, and a NaN alternative number could not be cast to an index.
bool Given(Engine& engine, double value) {
  return !engine.data().IsMissingValue(value) && std::isfinite(value);
}

// The number of each situation used among all of the sample, from 1.
std::vector<size_t> NumbersOfSituations(const ChoiceSample& sample) {
  std::vector<size_t> skipped;
  for (const SkippedSituation& situation : sample.skipped) skipped.push_back(situation.number);
  std::ranges::sort(skipped);
  std::vector<size_t> numbers;
  size_t number = 0;
  auto next_skipped = skipped.begin();
  // Counts up from 1 and passes over the skipped numbers, which must be sorted and distinct for
  // this single pass. With 2 skipped and three situations used, the numbers are 1, 3 and 4.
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

// Of every situation of the sample, those the fit skipped too, in their order: its number, the
// situation of the layout if it was used (else the one skipped), and its id and type at its first
// data row.
struct SituationRead {
  size_t number = 0;
  std::optional<size_t> used;
  // An index into sample.skipped, with a meaning only while `used` is empty.
  size_t skipped = 0;
  double id = 0;
  double type = 0;
};

std::vector<SituationRead> ReadEverySituation(Engine& engine, const ChoiceSample& sample,
                                              VariableId id, VariableId type) {
  const ChoiceLayout& layout = sample.data.layout;
  const std::vector<size_t> numbers = NumbersOfSituations(sample);
  std::vector<SituationRead> every;
  EstimationSample firsts;
  // `every` and `firsts.rows` grow together, one row per situation, so that entry s of the series
  // read below belongs to every[s].
  for (size_t s = 0; s < layout.situation_count(); ++s) {
    every.push_back({.number = numbers[s], .used = s});
    firsts.rows.push_back(sample.rows[layout.situations[s].begin]);
  }
  for (size_t k = 0; k < sample.skipped.size(); ++k) {
    const SkippedSituation& skipped = sample.skipped[k];
    // Without rows there is no first row to read an id and type from, so the situation is left
    // out.
    if (skipped.rows.empty()) continue;
    every.push_back({.number = skipped.number, .skipped = k});
    firsts.rows.push_back(skipped.rows.front());
  }
  const SeriesList read = GatherSeries(engine, firsts, TermList{Term(id), Term(type)});
  for (size_t s = 0; s < every.size(); ++s) {
    every[s].id = read[0].values()[s];
    every[s].type = read[1].values()[s];
  }
  // Sorting has to wait until the ids and types are filled in, since it breaks the match with the
  // order of the series.
  std::ranges::sort(every, {}, &SituationRead::number);
  return every;
}

// The data of the sample with the revealed situations that the fit skipped (a missing choice, say)
// after its own, each laid out of its rows as the fit lays out one it uses: a row for each
// alternative of the model that it offers, in their order, with the attributes read again and no
// choice. `rows` receives the data row of each row added; `added` the situation of the data of
// each of `revealed`, none where its rows cannot be read.
ChoiceData WithSkippedSituations(Engine& engine, const ModelOptions& options,
                                 const ChoiceSample& sample,
                                 const std::vector<const SkippedSituation*>& revealed,
                                 std::vector<size_t>& rows,
                                 std::vector<std::optional<size_t>>& added) {
  const ChoiceData& data = sample.data;
  const ChoiceLayout& layout = data.layout;
  added.assign(revealed.size(), std::nullopt);
  rows.clear();
  // With nothing to add, or no record of how the attributes were read, the data come back
  // unchanged and each entry of `added` is empty.
  if (revealed.empty() || !sample.reading) return data;
  // The alternatives of the model: those of the rows of its situations.
  std::vector<bool> offered(layout.alternative_count);
  for (const uint16_t j : layout.alternative) offered[j] = true;
  const auto given = [&](double value) { return Given(engine, value); };
  std::vector<size_t> sizes;
  for (size_t s = 0; s < layout.situation_count(); ++s) sizes.push_back(layout.present(s));
  ChoiceLayout more{.alternative_count = layout.alternative_count};
  std::vector<size_t> more_sizes;
  for (size_t v = 0; v < revealed.size(); ++v) {
    EstimationSample own;
    own.rows.assign(revealed[v]->rows.begin(), revealed[v]->rows.end());
    // The third left-hand variable holds the number of the alternative; the caller has made sure
    // that there are three.
    const Series number = GatherSeries(engine, own, options.variables.lhs[2]);
    std::vector<std::optional<size_t>> row_of(layout.alternative_count);
    bool readable = true;
    for (size_t r = 0; r < own.rows.size(); ++r) {
      const double j = std::trunc(number.values()[r]);
      // An alternative number must be present, within 1 to the number of alternatives, and not
      // repeated in the situation; otherwise the whole situation is unreadable. The tests stand
      // before the cast to an index.
      if (!given(j) || j < 1 || j > static_cast<double>(layout.alternative_count) ||
          row_of[static_cast<size_t>(j) - 1]) {
        readable = false;
        break;
      }
      row_of[static_cast<size_t>(j) - 1] = own.rows[r];
    }
    const size_t first = more.alternative.size();
    // Going by alternative and not by data row puts the rows in the order of the model: rows for
    // alternatives 3, 1, 2 are stored as 1, 2, 3. `rows` and `more.alternative` grow in step.
    for (size_t j = 0; readable && j < layout.alternative_count; ++j) {
      if (!offered[j] || !row_of[j]) continue;
      more.alternative.push_back(static_cast<uint16_t>(j));
      rows.push_back(*row_of[j]);
    }
    if (!readable || more.alternative.size() == first) {
      // Takes back whatever this situation added, so that its entry in `added` stays empty and the
      // next one starts at `first`.
      more.alternative.resize(first);
      rows.resize(first);
      continue;
    }
    // Positions continue after the used situations and count only those accepted: with 10 used,
    // the first accepted gets 10 and the next 11, even if an unreadable one lies between them.
    added[v] = layout.situation_count() + more_sizes.size();
    more_sizes.push_back(more.alternative.size() - first);
  }
  if (more_sizes.empty()) return data;
  more.situations = GroupLayout::OfSizes(more_sizes);
  EstimationSample at;
  at.rows.assign(rows.begin(), rows.end());
  const SeriesList inputs = GatherSeries(engine, at, sample.reading->inputs);
  const std::optional<ReadAttributes> read =
      ReadAttributesAgain(sample.reading->terms, more, inputs);
  if (!read) {
    // A value that cannot be read: these situations are as unusable as the fit found them.
    added.assign(revealed.size(), std::nullopt);
    rows.clear();
    return data;
  }
  ChoiceData all = data;
  // Row r of those added becomes row n + r of the combined data, which is how the caller finds its
  // data row again.
  const size_t n = layout.row_count();
  all.layout.alternative.insert(all.layout.alternative.end(), more.alternative.begin(),
                                more.alternative.end());
  sizes.insert(sizes.end(), more_sizes.begin(), more_sizes.end());
  all.layout.situations = GroupLayout::OfSizes(sizes);
  const auto stacked = [&](const Matrix& top, const Matrix& bottom) {
    Matrix both(top.rows() + bottom.rows(), top.columns());
    for (size_t r = 0; r < top.rows(); ++r) std::ranges::copy(top.row(r), both.row(r).begin());
    for (size_t r = 0; r < bottom.rows(); ++r) {
      std::ranges::copy(bottom.row(r), both.row(top.rows() + r).begin());
    }
    return both;
  };
  all.attributes = stacked(data.attributes, read->attributes);
  // The Box-Cox values are extended only when they hold a row for each row of the data.
  if (data.box_cox.values.rows() == n)
    all.box_cox.values = stacked(data.box_cox.values, read->box_cox);
  std::visit(
      [&](auto& of) {
        using Kind = std::decay_t<decltype(of)>;
        Vector* column = nullptr;
        if constexpr (std::is_same_v<Kind, Choices>) column = &of.chosen;
        if constexpr (std::is_same_v<Kind, Counts>) column = &of.counts;
        if constexpr (std::is_same_v<Kind, Shares>) column = &of.shares;
        if constexpr (std::is_same_v<Kind, Ranks>) column = &of.ranks;
        if constexpr (std::is_same_v<Kind, BestWorst>) column = &of.codes;
        // The response column is lengthened with zeros to match the added rows, which therefore
        // carry no choice. A kind of response not named above is left as it is.
        if (column) column->resize(n + more.alternative.size(), 0.0);
      },
      all.responses);
  return all;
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
  const auto given = [&](double value) { return Given(engine, value); };
  // The RP situation of each id is listed of all the sample, one that the fit skipped too: its
  // SP situations are simulated at its rows all the same.
  const std::vector<SituationRead> every = ReadEverySituation(engine, sample, id, type);
  // The pointers lead into `every`, which must not change while this map is in use. Ids are
  // compared exactly, with no tolerance.
  std::map<double, const SituationRead*> revealed;
  for (const SituationRead& situation : every) {
    // Type 0 marks an RP situation; any other type that is given counts as SP further down.
    if (!given(situation.id) || !given(situation.type) || situation.type != 0) continue;
    // Two RP situations with one id would leave the source of its SP situations undecided. As
    // `every` is in order of number, the message names the later of the two.
    if (!revealed.emplace(situation.id, &situation).second) {
      Fail(engine, Message::ChoiceScenarioRepeatedId,
           format::Text("('Indiv.',I6,' with ID=',I6,' has same ID as another indiv.')",
                        static_cast<int>(situation.number), static_cast<int>(situation.id)));
    }
  }
  std::vector<const SkippedSituation*> skipped_revealed;
  std::map<const SituationRead*, size_t> index_of_skipped;
  for (const auto& [value, situation] : revealed) {
    if (situation->used) continue;
    // Remembers the place in `skipped_revealed`, which is also the place in `added` once the
    // situations are laid out.
    index_of_skipped[situation] = skipped_revealed.size();
    skipped_revealed.push_back(&sample.skipped[situation->skipped]);
  }
  std::vector<size_t> added_rows;
  std::vector<std::optional<size_t>> added;
  const ChoiceData all =
      WithSkippedSituations(engine, options, sample, skipped_revealed, added_rows, added);
  const ChoiceLayout& layout = sample.data.layout;
  MergedPreferences merged{.sample = sample,
                           .simulated = std::vector<bool>(layout.situation_count()),
                           .revealed = revealed.size()};
  // Holds, for each used situation, the situation of `all` whose rows it takes. If situation 0 is
  // RP with id 7, 1 is SP with id 7 and 2 is SP with id 9, the sources are 0, 0, 2, with one
  // matched and one unmatched.
  std::vector<size_t> source(layout.situation_count());
  for (const SituationRead& situation : every) {
    if (!situation.used) continue;
    const size_t s = *situation.used;
    source[s] = s;
    // RP situations and those without a usable type keep their own rows and enter neither count.
    if (!given(situation.type) || situation.type == 0) continue;
    const auto match = given(situation.id) ? revealed.find(situation.id) : revealed.end();
    std::optional<size_t> from;
    if (match != revealed.end()) {
      from = match->second->used ? match->second->used : added[index_of_skipped[match->second]];
    }
    // Reached when the id is missing, when no RP situation has it, or when the rows of a skipped
    // RP situation could not be laid out. The situation keeps its own rows and is not marked as
    // simulated.
    if (!from) {
      ++merged.unmatched;
      continue;
    }
    source[s] = *from;
    merged.simulated[s] = true;
    ++merged.matched;
  }
  std::vector<size_t> rows;
  merged.sample.data = WithRowsOfSituations(all, source, rows);
  merged.sample.rows.clear();
  const size_t n = layout.row_count();
  for (const size_t r : rows) {
    // Turns rows of the combined data into rows of the data area: with n = 300, row 12 comes from
    // sample.rows[12] and row 302 from added_rows[2].
    merged.sample.rows.push_back(r < n ? sample.rows[r] : added_rows[r - n]);
  }
  return merged;
}

void ShowMergedPreferences(Engine& engine, const MergedPreferences& merged) {
  Output& out = engine.out();
  // The box is 55 characters wide between its edges, and the texts around each count allow for the
  // seven columns of I7; a change to either moves the right edge.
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
