/*
 * Turns commands' terms into the series of an estimation sample, and carries later reads and
 * writes back to the same data rows. GatherSample reads over the engine's current sample, and
 * lists its rows in the result. From then on DataRows maps an estimation sample to its rows, so
 * further variables and stored results stay aligned after rows have been left out. WithoutMissing
 * and WithoutMissingIn pass on the sample as given if nothing is missing, and fail if no
 * observation is complete.
 */
#include "estimation/gather_sample.h"

#include <algorithm>
#include <utility>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/panel_groups.h"
#include "common/sample.h"
#include "estimation/clusters.h"
#include "numerics/cross_products.h"
#include "numerics/linear_algebra.h"
#include "numerics/parallel.h"

namespace rorode {
namespace {

// The sizes are compared first, since the loop below pairs rows by position. For a sample that is
// a range, row i must be first + i: rows 4, 5, 7 against a range of three from 4 give one
// difference, as 7 is not 6, and so false.
bool AreRowsOf(std::span<const size_t> rows, const Sample& sample) {
  if (rows.size() != sample.size()) return false;
  if (!sample.is_range()) return std::ranges::equal(rows, sample);
  // A range is compared without a look at the sample for each row.
  const size_t first = sample.empty() ? 0 : sample[0];
  // Counting the differences, not stopping at the first, lets each block work alone and the counts
  // be added up.
  const size_t differences = ParallelSum(
      rows.size(), size_t{0},
      [&](Block block, size_t& count) {
        for (size_t i = block.begin; i < block.end; ++i) count += rows[i] != first + i;
      },
      kCheapGrain);
  return differences == 0;
}

// Gives back the current sample itself where the rows agree, so that a range stays a range and its
// variables can be shared. Otherwise the rows are copied into a sample drawn from the current one.
Sample DataRows(Engine& engine, const EstimationSample& sample) {
  const Sample& current = engine.sample();
  if (AreRowsOf(sample.rows, current)) return current;
  return Sample::Drawn(current, {sample.rows.begin(), sample.rows.end()});
}

SeriesList Gather(Engine& engine, const Sample& rows, const TermList& terms) {
  SeriesList list;
  for (const Term& term : terms) {
    list.emplace_back(TermName(engine.data(), term), GatherTerm(engine, term, rows));
  }
  return list;
}

// The rows of the sample, listed on all cores.
RowList ListedRows(const Sample& sample) {
  RowList rows(sample.size());
  ParallelBlocks(
      rows.size(),
      [&](Block block) {
        for (size_t i = block.begin; i < block.end; ++i) rows[i] = sample[i];
      },
      kCheapGrain);
  return rows;
}

// An empty series stands for no weights. A scale of 1 skips the multiplication, and a scaled
// series keeps the variable's name.
Series GatherWeights(Engine& engine, const WeightOptions& options) {
  if (!options.variable) return {};
  const Series weights = Gather(engine, engine.sample(), {*options.variable}).front();
  return options.scale == 1 ? weights : Series(weights.name(), options.scale * weights.values());
}

}  // namespace

EstimationSample GatherSample(Engine& engine, const ModelOptions& options) {
  const Sample& current = engine.sample();
  // Checked before anything is gathered, because Fail does not return.
  if (current.empty()) Fail(engine, Message::SampleEmpty);
  // Braced initializers run in the order written, so the design is configured after the variables
  // and weights have been read.
  EstimationSample sample{.rows = ListedRows(current),
                          .lhs = Gather(engine, current, options.variables.lhs),
                          .x = Gather(engine, current, options.variables.rhs),
                          .z = Gather(engine, current, options.variables.rh2),
                          .weights = GatherWeights(engine, options.weights),
                          .clusters = ConfigureStratifiedSample(engine, options.covariance)};
  if (options.panel.periods.given()) {
    sample.groups = GroupLayout::OfSizes(PanelGroupSizes(engine, options.panel.periods));
  }
  return sample;
}

Series GatherSeries(Engine& engine, const EstimationSample& sample, const Term& term) {
  return GatherSeries(engine, sample, TermList{term}).front();
}

SeriesList GatherSeries(Engine& engine, const EstimationSample& sample, const TermList& terms) {
  // No terms, no work: DataRows would otherwise compare, and perhaps copy, all the rows for
  // nothing.
  return terms.empty() ? SeriesList() : Gather(engine, DataRows(engine, sample), terms);
}

SeriesList GatherSeries(Engine& engine, const TermList& terms) {
  return terms.empty() ? SeriesList() : Gather(engine, engine.sample(), terms);
}

// Works in two passes. The first only counts missing values, so complete data never pay for a list
// of observations. The second tests observation i, a position in the sample's series and not a
// data row number, across all the series.
std::optional<std::vector<size_t>> CompleteObservations(Engine& engine,
                                                        const EstimationSample& sample,
                                                        const SeriesList& also) {
  const MissingValue missing = engine.data().missing();
  const SeriesList all = Joined(Joined(sample.lhs, sample.x), Joined(sample.z, also));
  const auto is_missing = [&](double value) { return missing.Matches(value); };
  // An observation that misses two variables counts twice here, so the total tells only whether
  // there are gaps, not how many observations go.
  const size_t gaps = ParallelSum(sample.size(), size_t{0}, [&](Block rows, size_t& count) {
    for (const Series& x : all) count += std::ranges::count_if(RowsOf(x, rows), is_missing);
  });
  if (gaps == 0) return std::nullopt;
  return sample.Where([&](size_t i) {
    return std::ranges::none_of(all, [&](const Series& x) { return is_missing(x[i]); });
  });
}

EstimationSample WithoutMissing(Engine& engine, const EstimationSample& sample,
                                const SeriesList& also) {
  // Nothing means that all observations are complete; an empty list means that none is. The two
  // must be kept apart.
  const std::optional<std::vector<size_t>> complete = CompleteObservations(engine, sample, also);
  if (!complete) return sample;
  if (complete->empty()) Fail(engine, Message::SampleEmpty);
  return sample.Select(*complete);
}

EstimationSample WithoutMissingIn(Engine& engine, const EstimationSample& sample,
                                  const std::function<const SeriesList&(size_t i)>& read) {
  const MissingValue missing = engine.data().missing();
  // The series to look at may differ by observation, so they cannot be counted one by one
  // beforehand as in CompleteObservations. Each series that `read` gives for i is indexed by i, as
  // the sample is.
  const std::vector<size_t> complete = sample.Where([&](size_t i) {
    return std::ranges::none_of(read(i), [&](const Series& x) { return missing.Matches(x[i]); });
  });
  if (complete.empty()) Fail(engine, Message::SampleEmpty);
  return complete.size() == sample.size() ? sample : sample.Select(complete);
}

// values[i] belongs to observation i, and DataRows gives the rows in that same order.
void StoreSeries(Engine& engine, const EstimationSample& sample, VariableId variable,
                 VectorView values) {
  engine.data().Scatter(variable, DataRows(engine, sample), values);
}

// The values are handed on by move, so the caller must not rely on them afterwards.
void StoreSeries(Engine& engine, const EstimationSample& sample, VariableId variable,
                 Vector&& values, size_t moderate_rows) {
  engine.data().Scatter(variable, DataRows(engine, sample), std::move(values), moderate_rows);
}

void StoreSeries(Engine& engine, const EstimationSample& sample, VariableId variable,
                 UnsetVector&& values, size_t moderate_rows) {
  engine.data().Scatter(variable, DataRows(engine, sample), std::move(values), moderate_rows);
}

void AverageWeightsToOne(const ModelOptions& options, EstimationSample& sample) {
  if (!sample.weighted() || options.weights.unscaled || options.covariance.choice_based) return;
  // Weights 1, 2, 3 have mean 2 and become 0.5, 1, 1.5, which sum to the 3 rows. Call this after
  // rows are deleted, or the mean is that of other rows.
  const double mean = Sum(sample.weights) / static_cast<double>(sample.size());
  // Weights that sum to zero stay as they are, as there is no mean to divide by.
  if (mean > 0) sample.weights = Series(sample.weights.name(), sample.weights.values() / mean);
}

bool HasConstant(const TermList& terms) { return std::ranges::any_of(terms, &Term::is_one); }

TermList WithoutConstant(TermList terms) {
  std::erase_if(terms, [](const Term& term) { return term.is_one(); });
  return terms;
}

// Keeps the order, first then second, and any term that both lists have.
TermList Joined(TermList first, const TermList& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace rorode
