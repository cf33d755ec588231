/*
 * Turns the options of a panel command into a Panel of complete observations that stand group by
 * group. GatherPanel runs the steps in a fixed order: reorder the rows, drop incomplete ones,
 * scale the weights, take quasi-differences, number the periods, with size checks in between. Rows
 * are dropped through KeepOnly, which keeps the sample, the declared group numbers and the places
 * in step. The places remember where a row stood in its declared group, which later steps need to
 * find gaps and to name observations.
 */
#include "linear/panel/panel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "estimation/gather_sample.h"

namespace rorode {
namespace {

constexpr size_t kMostPeriods = 20'000;
constexpr size_t kMostPeriodMeans = 173'000;
constexpr size_t kMostScatteredMeans = 159'000;

// Narrows the panel to the given observations, which ascend.
void KeepOnly(Panel& panel, std::span<const size_t> observations) {
  // The group index moves forward only, hence the need for ascending observations. From groups
  // with rows 0-2, 3-4 and 5-7, keeping 0, 2 and 6 gives the numbers 0, 2 and the places 0, 2, 1.
  std::vector<size_t> numbers;
  std::vector<size_t> places;
  size_t group = 0;
  for (const size_t i : observations) {
    while (i >= panel.groups()[group].end) ++group;
    const size_t number = panel.declared_numbers[group];
    if (numbers.empty() || numbers.back() != number) numbers.push_back(number);
    places.push_back(panel.place(group, i));
  }
  // The loop above looks up groups and places by the old row numbers, so the members are replaced
  // after it has ended.
  panel.sample = panel.sample.Select(observations);
  panel.declared_numbers = std::move(numbers);
  panel.places = std::move(places);
}

void NoteRescaledWeights(Engine& engine) {
  ReportLines note;
  note.AddLine("(52('*'))");
  note.AddText("* Weights are being rescaled to sum to the number  *");
  note.AddText("* of useable observations (no missing values). If  *");
  note.AddText("* you have specified NOSCALE, this is being over-  *");
  note.AddText("* ridden. The panel data estimators cannot be      *");
  note.AddText("* computed correctly without scaling the weights.  *");
  note.AddLine("(52('*'))");
  engine.out().FlushReportLines(note);
}

// Gives the 1-based number of an observation for messages. In a declared group that begins at 10,
// place 2 is position 12; that is observation 13, or order[12] + 1 if the groups are scattered.
size_t SampleOrdinal(const Panel& panel, size_t group, size_t i) {
  const DeclaredGroups& declared = panel.declared;
  const size_t at = declared.layout[panel.declared_numbers[group]].begin + panel.place(group, i);
  return 1 + (declared.scattered() ? declared.order[at] : at);
}

void RescaleWeights(Engine& engine, Panel& panel) {
  if (panel.rho)
    Fail(engine, Message::PanelWeightedAr1, "AR(1) model cannot be computed with weighting.");
  NoteRescaledWeights(engine);
  Series& weights = panel.sample.weights;
  for (size_t g = 0; g < panel.groups().size(); ++g) {
    for (size_t i = panel.groups()[g].begin; i < panel.groups()[g].end; ++i) {
      // The missing-value test is separate because a weight can be positive and still be the code
      // for a missing value.
      if (weights[i] > 0 && !engine.data().IsMissingValue(weights[i])) continue;
      Fail(engine, Message::PanelBadWeight,
           format::Text("('Obs.',I6,' has useable Y and X() but a bad weight.')",
                        SampleOrdinal(panel, g, i)));
    }
  }
  // The factor brings the sum to the number of rows: weights 1, 1, 2 become 0.75, 0.75, 1.5, which
  // sum to 3.
  weights = Series(weights.name(), (panel.size() / Sum(weights)) * weights.values());
}

// v(t) - rho v(t-1), which the first observation of a group does not have, nor one whose
// predecessor was left out for a missing value.
void QuasiDifference(Engine& engine, Panel& panel) {
  if (panel.declared.scattered()) {
    Fail(engine, Message::PanelTooLarge, "Cannot fit AR1 model with noncontiguous panel.");
  }
  EstimationSample& sample = panel.sample;
  for (SeriesList* list : {&sample.lhs, &sample.x, &sample.z}) {
    for (Series& column : *list) {
      Vector values = column.ToVector();
      // Reads the predecessor from the untouched column, since values[i - 1] has already been
      // differenced. With rho 0.5, the levels 2, 4, 6 become 2, 3, 4. Differences that reach
      // across a group boundary or a gap are also formed here, and the selection below discards
      // them.
      for (size_t i = 1; i < values.size(); ++i) values[i] -= *panel.rho * column[i - 1];
      column = Series(column.name(), std::move(values));
    }
  }
  // Rows at places 0, 1, 3, 4 keep those at 1 and 4. A group without two adjacent places
  // disappears from the sample.
  std::vector<size_t> follows;
  for (size_t g = 0; g < sample.groups.size(); ++g) {
    for (size_t i = sample.groups[g].begin + 1; i < sample.groups[g].end; ++i) {
      if (panel.place(g, i) == panel.place(g, i - 1) + 1) follows.push_back(i);
    }
  }
  KeepOnly(panel, follows);
}

void NumberPeriods(Engine& engine, VariableId variable, Panel& panel) {
  const Series labels = GatherSeries(engine, panel.sample, variable);
  // At least 1, because the limit on periods is divided by it.
  const size_t k = std::max<size_t>(panel.sample.x.size(), 1);
  std::map<double, size_t> numbers;
  for (const double label : labels) {
    if (engine.data().IsMissingValue(label)) {
      Fail(engine, Message::PanelMissingPeriod,
           "A valid observation has a missing PERIOD variable.");
    }
    numbers.try_emplace(std::trunc(label));
    // Checked while the map grows, so that a variable with too many values stops early. With 10
    // regressors the limit is 17,300 periods, with 5 it is 20,000.
    if (numbers.size() > std::min(kMostPeriodMeans / k, kMostPeriods)) {
      Fail(engine, Message::TooManyPeriods);
    }
  }
  if (numbers.size() < 2) Fail(engine, Message::PanelHasOneGroup);
  // Numbers can be given out once all labels are in the map, which iterates in ascending order.
  // Labels 1992, 1990, 1991, 1990 become periods 2, 0, 1, 0; labels that differ only in their
  // fraction share a period.
  for (auto& [label, number] : numbers) number = panel.period_count++;
  for (const double label : labels) panel.periods.push_back(numbers[std::trunc(label)]);
}

}  // namespace

// With three declared groups of which the sample has numbers 0 and 2, the values 5 and 7 become 5,
// if_empty, 7.
Vector Panel::ForDeclaredGroups(VectorView values, double if_empty) const {
  Vector all(declared.layout.size(), if_empty);
  Scatter(values, declared_numbers, all);
  return all;
}

Panel GatherPanel(Engine& engine, const ModelOptions& options, DeclaredGroups groups) {
  // The sample is gathered from a copy without panel options, because the grouping is applied here
  // from the declared groups.
  ModelOptions ungrouped = options;
  ungrouped.panel = {};
  ungrouped.weights.scale = 1;
  Panel panel{GatherSample(engine, ungrouped), options.regression->rho, std::move(groups)};
  EstimationSample& sample = panel.sample;
  // The layout describes rows in group order, so scattered rows have to be rearranged before it is
  // assigned.
  if (panel.declared.scattered()) sample = sample.Select(panel.declared.order);
  sample.groups = panel.declared.layout;
  panel.declared_numbers.resize(sample.groups.size());
  std::iota(panel.declared_numbers.begin(), panel.declared_numbers.end(), 0);
  // If nothing is returned, places stays empty and place() counts from the start of the group.
  if (const auto complete = CompleteObservations(engine, sample)) KeepOnly(panel, *complete);

  if (sample.weighted()) RescaleWeights(engine, panel);
  const size_t k = sample.x.size();
  if (panel.size() <= k + 1) {
    Fail(engine, Message::PanelTooFewComplete,
         format::Text("(F6.1,' is not enough complete observations to continue.')", panel.size()));
  }
  const size_t means = (k + sample.z.size()) * panel.declared.layout.size();
  if (panel.declared.scattered() && means > kMostScatteredMeans) {
    Fail(engine, Message::PanelTooLarge, "Noncontiguous panel is too large. Cannot store means.");
  }
  if (panel.rho) QuasiDifference(engine, panel);
  if (const auto& period = options.panel.period_variable) NumberPeriods(engine, *period, panel);
  // Repeats the size check with one degree of freedom lost per group, after quasi-differencing may
  // have removed rows and groups. With 9 regressors, 100 observations in 90 groups leave 10, which
  // is too few.
  if (panel.size() - panel.groups().size() <= k + 1) Fail(engine, Message::PanelTooFewObservations);
  return panel;
}

}  // namespace rorode
