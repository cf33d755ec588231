/*
 * Turns the operands of a descriptive command into an EstimationSample and breaks it into valid
 * values, categories and strata. GatherDescribed is the way in: it reads variables over the
 * current sample, or columns of matrices, and then applies the weights. A row whose weight is
 * missing stays, and later steps skip it only because its values were made missing there.
 * SplitSample and Strata group rows through Categories, which merges values that are equal up to
 * rounding.
 */
#include "statistics/described_data.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <numeric>
#include <set>

#include "common/engine.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/sample.h"
#include "common/text.h"
#include "estimation/gather_sample.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

EstimationSample GatherMatrices(Engine& engine, const ModelOptions& options) {
  const MatrixData& data = options.variables.matrices;
  if (options.weights.variable || options.panel.stratum) {
    FailToDescribe(engine, "A variable cannot weight or stratify the rows of a matrix.");
  }
  EstimationSample sample;
  for (const MatrixId id : data.rhs) {
    sample.x = Joined(std::move(sample.x), MatrixColumns(engine, id, data.column));
  }
  if (sample.x.empty() || sample.x.front().empty()) Fail(engine, Message::SampleEmpty);
  if (!data.label.empty()) sample.x.front() = Series(data.label, sample.x.front());
  sample.rows.resize(sample.x.front().size());
  std::iota(sample.rows.begin(), sample.rows.end(), size_t{0});
  if (std::ranges::any_of(sample.x, [&](const Series& x) { return x.size() != sample.size(); })) {
    FailToDescribe(engine, "The matrices must have the same number of rows.");
  }
  return sample;
}

EstimationSample GatherVariables(Engine& engine, const ModelOptions& options) {
  const Sample& current = engine.sample();
  if (current.empty()) Fail(engine, Message::SampleEmpty);
  EstimationSample sample{.rows = {current.begin(), current.end()}};
  sample.lhs = GatherSeries(engine, sample, options.variables.lhs);
  sample.x = GatherSeries(engine, sample, options.variables.rhs);
  if (options.weights.variable) {
    sample.weights = GatherSeries(engine, sample, *options.weights.variable);
  }
  return sample;
}

// Without a column number MatrixColumns flattens a vector of either shape, so 1 by N and N by 1
// matrices both pass.
Series MatrixWeights(Engine& engine, MatrixId id, size_t observations) {
  const SeriesList columns = MatrixColumns(engine, id);
  if (columns.size() != 1 || columns.front().size() != observations) {
    FailToDescribe(engine, "The matrix of weights must have one element for each observation.");
  }
  return columns.front();
}

// Whether a value above the lowest of a category belongs to it: the two agree to 15 significant
// digits, as the rounding of arithmetic leaves them, and a table shows them. Two whole
// numbers are two values however large they are, as identifiers of 16 digits are.
bool IsOneValue(double lowest, double value) {
  if (value == lowest) return true;
  // 1234567890123456 and 1234567890123457 differ by 1, less than the tolerance of about 4.9 at
  // that size, so without this line they would merge.
  if (lowest == std::round(lowest) && value == std::round(value)) return false;
  // The difference is taken without its absolute value, so `value` must not be below `lowest`. For
  // 0.3 and 0.1 + 0.2 it is about 5.6e-17 against a bound of 1.2e-15, so they are one value.
  return value - lowest <= 4e-15 * std::max(std::abs(lowest), std::abs(value));
}

}  // namespace

void FailToDescribe(Engine& engine, std::string_view reason) {
  Fail(engine, Message::DescriptionImpossible, reason);
}

void RequireValidObservations(Engine& engine, const Series& x) {
  const MissingValue missing = engine.data().missing();
  // An empty series fails too, as all_of holds for an empty range.
  if (std::ranges::all_of(x, [&](double value) { return missing.Matches(value); })) {
    FailToDescribe(engine, x.name() + " has no valid observations.");
  }
}

void FailForWantOfObservations(Engine& engine, std::span<const Series> variables) {
  for (const Series& x : variables) RequireValidObservations(engine, x);
  Fail(engine, Message::SampleEmpty);
}

EstimationSample CompleteDescribed(Engine& engine, const EstimationSample& sample,
                                   const SeriesList& also) {
  const std::optional<std::vector<size_t>> rows = CompleteObservations(engine, sample, also);
  // No list of rows means that none has to go; an empty list means that none is left.
  if (!rows) return sample;
  if (rows->empty()) {
    FailForWantOfObservations(engine, Joined(Joined(sample.lhs, sample.x), Joined(sample.z, also)));
  }
  return sample.Select(*rows);
}

void RequireServedOptions(Engine& engine, const ModelOptions& options, std::string_view command,
                          std::string_view keys) {
  const std::string served = "TIT QUI NOW SKI ( " + std::string(keys);
  for (const std::string& specification : options.specifications) {
    // A key is matched as a prefix, so RHS serves RHS=X,Y. Empty keys must be passed over because
    // every text starts with one, and a list that begins with a blank, as kPlotKeys does, can
    // produce one.
    const bool is_served = std::ranges::any_of(Split(served, ' '), [&](std::string_view key) {
      return !key.empty() && specification.starts_with(key);
    });
    if (is_served || specification.ends_with('=')) continue;
    FailNotAvailable(engine, std::string(command) + " with ;" +
                                 specification.substr(0, specification.find_first_of("=:")));
  }
}

// `only` counts from 0 while the names count from 1, so column 2 of A is called A[3]. A number
// beyond the last column gives an empty list, not a failure.
SeriesList MatrixColumns(Engine& engine, MatrixId id, std::optional<size_t> only) {
  const Matrix& matrix = engine.matrices()[id];
  const std::string name(engine.matrices().name(id));
  if (!only && (matrix.rows() == 1 || matrix.columns() == 1)) {
    return {Series(name, ToVector(matrix.elements()))};
  }
  SeriesList columns;
  for (size_t j = 0; j < matrix.columns(); ++j) {
    if (only.value_or(j) != j) continue;
    columns.emplace_back(name + '[' + std::to_string(j + 1) + ']', matrix.column(j));
  }
  return columns;
}

EstimationSample GatherDescribed(Engine& engine, const ModelOptions& options) {
  const MatrixData& matrices = options.variables.matrices;
  EstimationSample sample =
      matrices.rhs.empty() ? GatherVariables(engine, options) : GatherMatrices(engine, options);
  if (matrices.weights) sample.weights = MatrixWeights(engine, *matrices.weights, sample.size());
  if (!sample.weighted()) return sample;

  const MissingValue missing = engine.data().missing();
  // Refers to `sample` itself, so after the Select below its indexes are those of the reduced
  // sample.
  const auto is_unweighted = [&](size_t i) { return missing.Matches(sample.weights[i]); };
  // Weights 2, missing, 0, 4 and -1 leave the rows with 2, missing and 4. The missing one becomes
  // 0, and relative weights are divided by 6 / 2 = 3, giving 0.667, 0 and 1.333.
  sample = sample.Select(
      sample.Where([&](size_t i) { return is_unweighted(i) || sample.weights[i] > 0; }));
  const std::vector<size_t> unweighted = sample.Where(is_unweighted);
  // Holds when no row is left as well as when all the weights left are missing, so the total below
  // is positive.
  if (sample.size() == unweighted.size()) Fail(engine, Message::BadWeights);
  Vector weights = ToVector(sample.weights.values());
  // The missing code has to go before the sum, which would otherwise count it as a weight.
  for (const size_t i : unweighted) weights[i] = 0;
  if (MeaningOfWeights(options) == WeightMeaning::Relative) {
    const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
    weights = weights / (total / static_cast<double>(sample.size() - unweighted.size()));
  }
  sample.weights = Series(sample.weights.name(), std::move(weights));
  if (unweighted.empty()) return sample;
  for (SeriesList* list : {&sample.lhs, &sample.x, &sample.z}) {
    for (Series& series : *list) {
      Vector values = ToVector(series.values());
      for (const size_t i : unweighted) values[i] = missing.code;
      series = Series(series.name(), std::move(values));
    }
  }
  return sample;
}

WeightMeaning MeaningOfWeights(const ModelOptions& options) {
  const bool counts = options.weights.unscaled || options.variables.matrices.weights.has_value() ||
                      options.Find("COU");
  return counts ? WeightMeaning::Counts : WeightMeaning::Relative;
}

ValidValues::ValidValues(const Series& x, VectorView all_weights, MissingValue missing,
                         WeightMeaning meaning)
    : name(x.name()) {
  values.reserve(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    if (missing.Matches(x[i])) continue;
    values.push_back(x[i]);
    if (!all_weights.empty()) weights.push_back(all_weights[i]);
  }
  // The weights averaged 1 over the whole sample, which need not hold once rows missing this
  // variable are dropped. With 0.5, 1 and 1.5 and the last value missing, the factor is 2 / 1.5
  // and the weights become 0.667 and 1.333.
  if (meaning == WeightMeaning::Relative && !weights.empty()) {
    weights *= static_cast<double>(weights.size()) / Sum(weights);
  }
}

// Collects the exact values in `met_` and `distinct`, then lets `gather` fold those within
// rounding of each other into `values_`, in ascending order. The categories in `met_` can be
// filled in only after the last fold.
Categories::Categories(Engine& engine, const Series& x, size_t most) {
  RequireValidObservations(engine, x);
  const MissingValue missing = engine.data().missing();
  const auto gather = [&](const std::set<double>& distinct) {
    values_.clear();
    for (const double value : distinct) {
      // Each value is compared with the lowest of its category, not with its neighbour, so a chain
      // of close values cannot drift into one wide category.
      if (values_.empty() || !IsOneValue(values_.back(), value)) values_.push_back(value);
    }
    if (values_.size() > most) {
      FailToDescribe(engine, x.name() + " takes more than " + std::to_string(most) + " values.");
    }
  };
  // Most rows repeat a value met before, which a hash finds at less cost than the ordered set.
  std::set<double> distinct;
  // More than `most` distinct values may still fold into few categories, so a check has to fold
  // them all. Doubling the threshold keeps checks rare: with `most` at 50 they run at 51, 101 and
  // 201 distinct values.
  size_t checked_beyond = most;
  for (const double value : x) {
    if (missing.Matches(value) || (!std::isnan(value) && !met_.try_emplace(value).second)) continue;
    distinct.insert(value);
    if (distinct.size() > checked_beyond) {
      gather(distinct);
      checked_beyond *= 2;
    }
  }
  gather(distinct);
  // Find would return the placeholder 0 that try_emplace left here, so Search is called. It has a
  // result for each value met, as all were folded into `values_` just above.
  for (auto& [value, category] : met_) category = *Search(value);
}

std::optional<size_t> Categories::Find(double value) const {
  if (const auto found = met_.find(value); found != met_.end()) return found->second;
  return Search(value);
}

std::optional<size_t> Categories::Search(double value) const {
  if (values_.empty()) return std::nullopt;
  // The last category whose lowest value is not above `value`, by a search without branches: a
  // table is looked up once for each row, and its rows come in no order a predictor could learn.
  const double* lowest = values_.data();
  // For 3 in {1, 2, 3, 4, 5}, the first step of 2 lands on 3; the steps of 1 that follow meet 4
  // and stay, so the result is index 2.
  for (size_t left = values_.size(); left > 1; left -= left / 2) {
    lowest = lowest[left / 2] <= value ? lowest + left / 2 : lowest;
  }
  if (*lowest > value || (*lowest != value && !IsOneValue(*lowest, value))) return std::nullopt;
  return lowest - values_.data();
}

// The values ascend, so equal labels are neighbours and adjacent_find is enough. 1.00000001 and
// 1.00000002 both read 1 at 8 digits and differ at 9. The loop ends at 17 digits, which tell any
// two doubles apart.
std::vector<std::string> Categories::Labels() const {
  constexpr int kMostDigits = 17;
  for (int digits = 8;; ++digits) {
    std::vector<std::string> labels;
    for (const double value : values_) labels.push_back(ShortValue(value, digits));
    if (digits == kMostDigits || std::ranges::adjacent_find(labels) == labels.end()) return labels;
  }
}

std::vector<SamplePart> SplitSample(Engine& engine, const EstimationSample& sample,
                                    const Series& key, size_t most) {
  const Categories categories(engine, key, most);
  // Indexed like the categories, so part k holds the rows of the k-th lowest value, and at least
  // one. `key` must have an element for each row of `sample`; a row whose key has no category goes
  // to no part.
  std::vector<std::vector<size_t>> members(categories.size());
  for (size_t i = 0; i < sample.size(); ++i) {
    if (const auto k = categories.Find(key[i])) members[*k].push_back(i);
  }
  const std::vector<std::string> labels = categories.Labels();
  std::vector<SamplePart> parts;
  for (size_t k = 0; k < members.size(); ++k) {
    parts.push_back({labels[k], sample.Select(members[k])});
  }
  return parts;
}

std::vector<SamplePart> Strata(Engine& engine, const ModelOptions& options,
                               const EstimationSample& sample, size_t most) {
  if (!options.panel.stratum) return {{"", sample}};
  // Gathered for the rows of `sample`, so that the key lines up with them after GatherDescribed
  // has dropped some.
  const Series key = GatherSeries(engine, sample, *options.panel.stratum);
  std::vector<SamplePart> strata = SplitSample(engine, sample, key, most);
  for (SamplePart& stratum : strata) stratum.label.insert(0, key.name() + '=');
  return strata;
}

std::string SeriesName(const Series& variable, const SamplePart& stratum) {
  if (stratum.label.empty()) return variable.name();
  return stratum.sample.x.size() == 1 ? stratum.label : variable.name() + ", " + stratum.label;
}

std::vector<std::string> ReadLabels(Engine& engine, std::string_view list) {
  list = Trim(list);
  if (list.empty()) return {};
  // The whole text is tried as the name of a label list first, so a single label spelt like such a
  // name gives the members of that list.
  if (const auto id = engine.label_lists().Find(UpperCaseText(list))) {
    return engine.label_lists()[*id];
  }
  std::vector<std::string> labels;
  for (const std::string_view item : Split(list, ',')) labels.emplace_back(Trim(item));
  return labels;
}

void PutLabels(Engine& engine, std::string_view name, std::vector<std::string>& shown,
               const std::vector<std::string>& given) {
  if (given.empty()) return;
  if (given.size() != shown.size()) {
    constexpr size_t kValuesNamed = 8;
    // The message must be put together before the copy below overwrites `shown`.
    std::string values;
    for (size_t k = 0; k < std::min(shown.size(), kValuesNamed); ++k) {
      values += (k > 0 ? " " : "") + shown[k];
    }
    if (shown.size() > kValuesNamed) values += " ...";
    engine.out().WriteOutputLine(std::to_string(given.size()) + " labels for the " +
                                 std::to_string(shown.size()) + " values of " + std::string(name) +
                                 " (" + values + "), which take them in order.");
  }
  // With fewer labels than values the last values keep their own text; surplus labels are dropped.
  std::copy_n(given.begin(), std::min(given.size(), shown.size()), shown.begin());
}

std::string ShortValue(double value, int digits) {
  std::array<char, 32> text;
  // Adding 0.0 turns -0 into 0. With 17 digits, the sign, point and exponent bring the text to at
  // most 24 characters, which the buffer holds.
  return {
      text.data(),
      std::to_chars(text.begin(), text.end(), value + 0.0, std::chars_format::general, digits).ptr};
}

}  // namespace rorode
