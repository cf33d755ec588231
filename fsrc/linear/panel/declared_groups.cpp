/*
 * Divides the current sample into panel groups and records the division in the data area.
 * DeclareGroups first checks that the request is consistent and reorders the data if asked,
 * because the groups are cut from the rows as they then stand. FindGroups next takes one of three
 * routes: equal sizes, sizes read from a variable, or codes read from a variable. Of these, only
 * codes can yield scattered groups, for which the order vector lists the observations group by
 * group. Groups of a bootstrap draw come ready from the sample and skip both the search and the
 * stored variables.
 */
#include "linear/panel/declared_groups.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/regression_options.h"
#include "common/output.h"
#include "common/panel_groups.h"
#include "common/report_lines.h"
#include "common/sample.h"
#include "common/scalar_table.h"

namespace rorode {
namespace {

constexpr size_t kMostReorderedRows = 100'000;
// Limits an unbroken run of one code; groups collected by ScatteredGroups are limited in number
// instead.
constexpr size_t kLargestStratum = 20'000;
constexpr size_t kMostScatteredGroups = 20'000;

constexpr std::string_view kGroupNumbers = "_STRATUM";
constexpr std::string_view kGroupSizes = "_GROUPTI";

// Moves the labels in step with the data. It reads from a copy, because writing in place would
// overwrite labels that later rows still need.
void ReorderLabels(Engine& engine, std::span<const size_t> source) {
  std::vector<std::string>& labels = engine.table<ObservationLabels>().labels;
  if (labels.empty()) return;
  const Sample& sample = engine.sample();
  labels.resize(std::max(labels.size(), sample.row_limit()));
  const std::vector<std::string> before = labels;
  for (size_t i = 0; i < source.size(); ++i) labels[sample[i]] = before[sample[source[i]]];
}

// From period by period to individual by individual.
void Reorder(Engine& engine, size_t periods) {
  const Sample& sample = engine.sample();
  const size_t n = sample.size();
  // The test for 0 comes first because it guards the remainder.
  if (periods == 0 || n % periods != 0) {
    Fail(engine, Message::ReorderNeedsBalancedPanel,
         "Reordering can only be done for balanced panels");
  }
  if (n > kMostReorderedRows) {
    Fail(engine, Message::ReorderRefused, "Can only reorder up to 100,000 observations");
  }
  if (sample.is_drawn()) {
    Fail(engine, Message::ReorderRefused, "Reordering cannot be done for bootstrapped data.");
  }
  std::vector<size_t> source(n);
  // The new row i is period i % periods of group i / periods, and each period holds n / periods
  // old rows. With n = 6 and 3 periods there are 2 groups, and the new order takes the old rows 0,
  // 2, 4, 1, 3, 5.
  for (size_t i = 0; i < n; ++i) source[i] = i / periods + i % periods * (n / periods);
  DataAreaState& data = engine.data();
  for (const VariableId variable : data.variables()) {
    data.Scatter(variable, sample, Gather(data.Gather(variable, sample), source));
  }
  ReorderLabels(engine, source);

  ReportLines note;
  note.AddLine("(50('='))");
  note.AddText("= The entire data set has been reordered so that =");
  note.AddText("= the balanced panel is arranged by individual   =");
  note.AddText("= rather than by period.  Note that only the ob- =");
  note.AddText("= servations in the current sample have been     =");
  note.AddText("= affected by the rearrangement of the data set. =");
  note.AddLine("(50('='))");
  note.AddText("");
  engine.out().FlushReportLines(note);
}

// The size is a divisor and must not be 0. With 12 rows, a size of 5 leaves a remainder of 2 and
// is refused.
GroupLayout GroupsOfOneSize(Engine& engine, size_t size) {
  const size_t n = engine.sample().size();
  if (n % size != 0) {
    Fail(engine, Message::PanelNotBalanced,
         format::Text("('PDS=',I6,' NOBS=',I9,'. Panel is not balanced.')", size, n));
  }
  return GroupLayout::Balanced(n, size);
}

// The panel models' own messages: a missing size is named as such, and any other fault is one.
GroupLayout CountedGroups(Engine& engine, VariableId counter) {
  const SharedColumn counts = engine.data().Gather(counter, engine.sample());
  const PanelGroups groups = CutAtGroupSizes(counts.size(), [&](size_t first) {
    if (engine.data().IsMissingValue(counts[first])) {
      Fail(engine, Message::PanelMissingGroupCode,
           ";PDS variable has missing values. Cannot continue.");
    }
    // A fractional size is cut, so 3.7 counts as 3.
    return std::trunc(counts[first]);
  });
  if (groups.fault) Fail(engine, Message::GroupSizesDoNotSum);
  return GroupLayout::OfSizes(groups.sizes);
}

// The groups are numbered in the order in which they first appear.
DeclaredGroups ScatteredGroups(Engine& engine, VectorView codes) {
  std::unordered_map<double, size_t> numbers;
  std::vector<std::vector<size_t>> members;
  // Codes 5, 2, 5, 7 get the numbers 0, 1, 0, 2, which gives the sizes 2, 1, 1 and the order 0, 2,
  // 1, 3.
  for (size_t i = 0; i < codes.size(); ++i) {
    const auto [entry, is_new] = numbers.try_emplace(codes[i], members.size());
    if (is_new) members.emplace_back();
    // Tested while the rows are read, so that the 20,001st group ends the search at once.
    if (members.size() > kMostScatteredGroups) {
      Fail(engine, Message::PanelTooManyScatteredGroups,
           "Too many groups for noncontiguous panel data.");
    }
    members[entry->second].push_back(i);
  }
  DeclaredGroups groups;
  std::vector<size_t> sizes;
  for (const std::vector<size_t>& group : members) {
    sizes.push_back(group.size());
    groups.order.insert(groups.order.end(), group.begin(), group.end());
  }
  groups.layout = GroupLayout::OfSizes(sizes);
  return groups;
}

// Looking up the first row of each run is enough, since its rows share one code. Codes 1, 1, 2, 1
// form three runs, and the third brings 1 back.
bool HasReturningCode(VectorView codes, const GroupLayout& runs) {
  std::unordered_set<double> seen;
  for (size_t g = 0; g < runs.size(); ++g) {
    if (!seen.insert(codes[runs[g].begin]).second) return true;
  }
  return false;
}

// Codes are truncated before they are compared, so 2.1 and 2.9 name the same group. The test for a
// missing code needs the raw value and therefore comes first.
DeclaredGroups CodedGroups(Engine& engine, VariableId stratum, bool scattered) {
  Vector codes = engine.data().Gather(stratum, engine.sample()).ToVector();
  const MissingValue missing = engine.data().missing();
  for (double& code : codes) {
    if (missing.Matches(code)) {
      Fail(engine, Message::PanelMissingGroupCode,
           ";STR variable has missing values. Cannot continue.");
    }
    code = std::trunc(code);
  }
  // A draw need not leave the rows of a group side by side, so equal codes are collected wherever
  // they stand.
  if (scattered || engine.sample().is_drawn()) return ScatteredGroups(engine, codes);

  GroupLayout runs = GroupLayout::OfRuns(codes);
  for (size_t g = 0; g < runs.size(); ++g) {
    if (runs[g].size() <= kLargestStratum) continue;
    Fail(engine, Message::PanelHugeStratum,
         format::Text("('Stratum',I6,' has > 20000 obs. Is this a panel?')", g + 1));
  }
  // Data that are stored period by period have no two neighbours from one group, or only a few,
  // where the last group of one period is the first of the next: most runs are single rows, and
  // their values come back. Runs that are mostly longer are the groups, even where a value comes
  // back, as where the groups of each stratum are numbered from 1.
  const bool mostly_single_rows = 2 * runs.size() > codes.size();
  // With 100 rows, 60 runs pass the test for mostly single rows, and one returning code then makes
  // the groups scattered; 40 runs stand as they are. If each row is a run of its own, no returning
  // code is needed.
  if (runs.size() == codes.size() || (mostly_single_rows && HasReturningCode(codes, runs))) {
    return ScatteredGroups(engine, codes);
  }
  // The order vector stays empty, which marks the groups as contiguous.
  return {std::move(runs)};
}

// DeclareGroups has already made sure that exactly one of ;Pds and ;Str is given.
DeclaredGroups FindGroups(Engine& engine, const ModelOptions& options) {
  const PanelOptions& asked = options.panel;
  if (asked.stratum) {
    return CodedGroups(engine, *asked.stratum, options.regression->scattered_groups);
  }
  if (asked.periods.variable) return {CountedGroups(engine, *asked.periods.variable)};
  return {GroupsOfOneSize(engine, asked.periods.size)};
}

void KeepGroupVariables(Engine& engine, const Grouping& periods, DeclaredGroups& groups) {
  const auto keep = [&](std::string_view name, VectorView values) {
    if (!StoreGroupVariable(engine, groups, name, values)) {
      Fail(engine, Message::PanelNoRoomForGroups,
           "No room in data area to create needed group indicator");
    }
    return std::string(name);
  };
  Vector values(groups.layout.size());
  // The stored group numbers count from 1, while the layout counts from 0.
  std::iota(values.begin(), values.end(), 1.0);
  groups.identifier = keep(kGroupNumbers, values);
  // The vector is reused for the sizes, so the group numbers must have been stored by now.
  for (size_t g = 0; g < values.size(); ++g) values[g] = groups.layout[g].size();
  // A variable named in ;Pds already holds the sizes, so its name serves and no second copy is
  // stored.
  groups.counter =
      periods.variable ? engine.data().name(*periods.variable) : keep(kGroupSizes, values);
}

}  // namespace

DeclaredGroups DeclareGroups(Engine& engine, const ModelOptions& options) {
  const PanelOptions& asked = options.panel;
  const std::vector<size_t>& drawn_sizes = engine.sample().drawn_group_sizes();
  // Equal truth values mean that both or neither were given.
  if (asked.periods.given() == asked.stratum.has_value()) {
    Fail(engine, Message::PanelGroupingUnspecified,
         "You must specify ONE of ;PDS or ;STR for a panel.");
  }
  if (asked.stratum && !drawn_sizes.empty()) {
    Fail(engine, Message::PanelGroupingUnspecified,
         "Bootstrap panel must be specified with ;PDS, not ;STR.");
  }
  // This has to precede the search for groups, which relies on the rows of an individual standing
  // together.
  if (options.regression->reorder) Reorder(engine, asked.periods.size);

  // For a bootstrap draw this is the final value, with an empty counter. Otherwise FindGroups
  // replaces it whole.
  DeclaredGroups groups{GroupLayout::OfSizes(drawn_sizes), {}, "BootStrp"};
  if (drawn_sizes.empty()) {
    groups = FindGroups(engine, options);
    KeepGroupVariables(engine, asked.periods, groups);
  }
  if (groups.layout.size() < 2) Fail(engine, Message::PanelHasOneGroup);
  // The mean group size: 10 rows in 4 groups give 2.5.
  engine.scalars().SetResultScalar(
      "NPERIOD", static_cast<double>(engine.sample().size()) / groups.layout.size());
  return groups;
}

std::optional<VariableId> StoreGroupVariable(Engine& engine, const DeclaredGroups& groups,
                                             std::string_view name, VectorView values) {
  const std::optional<VariableId> variable = FindOrAddVariable(engine, name);
  // The variable is secured before a matrix of the same name is removed, so a lack of room leaves
  // the matrix in place.
  if (!variable) return std::nullopt;
  MatrixTable& matrices = engine.matrices();
  if (const auto matrix = matrices.Find(name); matrix && matrices.IsDeletable(*matrix)) {
    matrices.Remove(*matrix);
  }
  Vector column(groups.layout.observation_count());
  for (size_t g = 0; g < values.size(); ++g) {
    const Block rows = groups.layout[g];
    for (size_t i = rows.begin; i < rows.end; ++i) {
      // A position in the layout is also the observation's number only if the groups are
      // contiguous. With the order 0, 2, 1, 3 and two rows in the first group, that group's value
      // goes to observations 0 and 2.
      column[groups.scattered() ? groups.order[i] : i] = values[g];
    }
  }
  engine.data().Scatter(*variable, engine.sample(), column);
  return variable;
}

}  // namespace rorode
