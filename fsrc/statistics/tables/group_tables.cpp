/*
 * Computes statistics of variables within groups of observations and prints them with a last row
 * for the whole sample. GroupKey reduces the ways of naming groups to one series of keys,
 * MomentsByGroup splits the sample by it, and the two commands lay out the results: means side by
 * side in one table, or one table of moments for each variable. The by-category form of TABLES
 * bypasses the moments and cross-tabulates the key with the variables.
 */
#include "statistics/tables/group_tables.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/model_options.h"
#include "common/options/descriptive_options.h"
#include "common/output.h"
#include "common/panel_groups.h"
#include "common/sample.h"
#include "common/text.h"
#include "estimation/gather_sample.h"
#include "estimation/results/table_numbers.h"
#include "statistics/descriptive/summaries.h"
#include "statistics/tables/crosstab.h"

namespace rorode {
namespace {

// The limit handed to SplitSample on the number of different keys.
constexpr size_t kMostGroups = 10'000;

// The number of each observation's group, where the groups follow one another in the current
// sample.
Series Numbered(Engine& engine, const EstimationSample& sample, const GroupLayout& groups) {
  // The gathered sample may lack some rows of the current one, so a cursor runs over the current
  // sample and a number is added only where the rows agree. With groups of two over rows 10 to 13
  // and row 11 left out, the numbers are 1, 2, 2. This needs both lists of rows in the same order.
  Vector numbers;
  size_t place = 0;
  for (size_t group = 0; group < groups.size(); ++group) {
    // The second condition stops the walk once all the gathered rows have numbers, before the
    // comparison could read past their end.
    for (; place < groups[group].end && numbers.size() < sample.size(); ++place) {
      if (engine.sample()[place] == sample.rows[numbers.size()]) numbers.push_back(group + 1);
    }
  }
  return {"Group", numbers};
}

// What tells the groups apart, whichever option gave it.
std::optional<Series> GroupKey(Engine& engine, const ModelOptions& options,
                               const EstimationSample& sample) {
  // Every key found is collected before the check below, so two options at once, or two variables
  // in ;Lhs, are refused instead of one silently winning.
  SeriesList keys = sample.lhs;
  for (const Grouping& grouping : {Grouping{.variable = options.panel.stratum},
                                   options.covariance.strata, options.covariance.cluster}) {
    // A variable takes precedence over a size. Without a variable, a given size means equal groups
    // of that many consecutive rows of the current sample.
    if (grouping.variable) {
      keys.push_back(GatherSeries(engine, sample, *grouping.variable));
    } else if (grouping.given()) {
      keys.push_back(
          Numbered(engine, sample, GroupLayout::Balanced(engine.sample().size(), grouping.size)));
    }
  }
  if (options.panel.periods.given()) {
    keys.push_back(Numbered(engine, sample,
                            GroupLayout::OfSizes(PanelGroupSizes(engine, options.panel.periods))));
  }
  if (keys.size() > 1) FailToDescribe(engine, "The groups must be given in one way only.");
  return keys.empty() ? std::nullopt : std::optional(keys.front());
}

struct GroupMoments {
  std::string label;
  size_t observations;  // that have a value of every variable
  std::vector<Moments> variables;
};

// Counts rows, not weights, and leaves out a row as soon as one variable is missing. The moments
// of a single variable can therefore rest on more cases than this.
size_t CompleteRows(const EstimationSample& sample, MissingValue missing) {
  return sample
      .Where([&](size_t i) {
        return std::ranges::none_of(sample.x,
                                    [&](const Series& x) { return missing.Matches(x[i]); });
      })
      .size();
}

// The last is of the whole sample.
std::vector<GroupMoments> MomentsByGroup(Engine& engine, const ModelOptions& options,
                                         const EstimationSample& sample,
                                         const std::optional<Series>& key) {
  std::vector<SamplePart> parts;
  if (key) parts = SplitSample(engine, sample, *key, kMostGroups);
  if (key) {
    std::vector<std::string> labels;
    for (const SamplePart& part : parts) labels.push_back(part.label);
    // The labels go through a separate list because PutLabels works on strings, and are then
    // copied back to their parts in the same order.
    PutLabels(engine, key->name(), labels, ReadLabels(engine, options.output.labels.value_or("")));
    for (size_t k = 0; k < parts.size(); ++k) parts[k].label = labels[k];
  }
  // Added after the labelling, so that a label from the command cannot replace "All". Both
  // commands rely on its being last when they draw the rule above it.
  parts.push_back({"All", sample});
  std::vector<GroupMoments> groups;
  for (const SamplePart& part : parts) {
    groups.push_back({part.label, CompleteRows(part.sample, engine.data().missing()),
                      MomentsOf(part.sample, engine.data().missing(), MeaningOfWeights(options))});
  }
  return groups;
}

}  // namespace

void TabulateMeansByGroup(Engine& engine, const ModelOptions& options) {
  RequireServedOptions(engine, options, "MEAN", "LHS RHS RH1 WTS STR GRP CLUSTER= LAB");
  const EstimationSample sample = GatherDescribed(engine, options);
  const std::optional<Series> key = GroupKey(engine, options, sample);
  const std::vector<GroupMoments> groups = MomentsByGroup(engine, options, sample, key);

  TextTable::Cells headings = NamesOf(sample.x);
  headings.insert(headings.begin(), "Cases");
  TextTable table(key ? key->name() : "", headings);
  // One row per group and a final one for the whole sample, in the order of the printed table.
  Matrix means(groups.size(), sample.x.size());
  for (size_t k = 0; k < groups.size(); ++k) {
    TextTable::Cells cells{std::to_string(groups[k].observations)};
    for (size_t j = 0; j < sample.x.size(); ++j) {
      const double mean = means(k, j) = groups[k].variables[j].mean;
      cells.push_back(std::isfinite(mean) ? FormatNumberWidth11(mean) : Figure(mean));
    }
    // Without groups the only row is "All", and k > 0 keeps a second rule from following the one
    // under the headings.
    if (k > 0 && k + 1 == groups.size()) table.AddRule();
    table.AddRow(groups[k].label, cells);
  }
  engine.out().WriteResultsPageHeader();
  table.Print(engine, options.output.title.value_or(key ? "Means by " + key->name() : "Means"));
  // Detects a mean that uses rows in which some other variable is missing, for then the Cases
  // column understates what the mean is based on.
  const auto some_mean_has_more = [](const GroupMoments& group) {
    return std::ranges::any_of(group.variables,
                               [&](const Moments& m) { return m.cases > group.observations; });
  };
  if (std::ranges::any_of(groups, some_mean_has_more)) {
    engine.out().WriteOutputLine(
        "Cases counts the rows with a value of every variable; each mean is of all of its own.");
  }
  StoreFigures(engine, "LASTMEAN", std::move(means));
}

void TabulateStrataAndClusters(Engine& engine, const ModelOptions& options) {
  const bool by_category = options.descriptive->by_category;
  RequireServedOptions(engine, options, "TABLES", "LHS RHS RH1 WTS STR GRP CLU PDS PAN CAT LAB");
  const EstimationSample sample = GatherDescribed(engine, options);
  const std::optional<Series> key = GroupKey(engine, options, sample);
  if (!key) FailToDescribe(engine, "TABLES needs groups: ;Str, ;Stratum, ;Cluster or ;Pds.");
  engine.out().WriteResultsPageHeader();
  if (options.output.title) engine.out().WriteOutputLine(*options.output.title);
  if (by_category) {
    const std::vector<std::string> labels = ReadLabels(engine, options.output.labels.value_or(""));
    for (const Series& x : sample.x) {
      // The key goes down and the variable across, so the labels apply to the groups.
      ContingencyTable table =
          CountPairs(engine, *key, x, sample.weights, MeaningOfWeights(options));
      PutLabels(engine, key->name(), table.rows.labels, labels);
      PrintCounts(engine, table);
    }
    return;
  }
  // The moments of all variables are computed once here; the loop below then takes variable j from
  // every group.
  const std::vector<GroupMoments> groups = MomentsByGroup(engine, options, sample, key);
  for (size_t j = 0; j < sample.x.size(); ++j) {
    TextTable table = MomentsTable(key->name());
    for (const GroupMoments& group : groups) {
      // Comparing addresses finds the last group, which works because the loop runs by reference
      // over the vector itself.
      if (&group == &groups.back()) table.AddRule();
      table.AddRow(group.label, MomentsRow(group.variables[j]));
    }
    table.Print(engine, "Descriptive Statistics for " + sample.x[j].name() + " by " + key->name());
  }
}

}  // namespace rorode
