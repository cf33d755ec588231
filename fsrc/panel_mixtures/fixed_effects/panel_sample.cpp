// The sample of a fixed-effects panel: the rows that have every value of the model, kept in the
// groups of ;PDS, and the regressors that the group constants leave, with the period effects and
// the exposure or second equation of a count model.
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/count_options.h"
#include "common/options/frontier_options.h"
#include "common/panel_groups.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "count_survival/counts/count_data.h"
#include "count_survival/frontier/frontier_model.h"
#include "count_survival/survival/parametric_survival_model.h"
#include "estimation/gather_sample.h"
#include "format/format.h"
#include "linear/panel/fixed_effects_check.h"
#include "panel_mixtures/fixed_effects/panel_data.h"
#include "panel_mixtures/fixed_effects/panel_data_steps.h"

namespace rorode {

SeriesList Slopes(const TermList& terms, const SeriesList& x, const Term* left_out) {
  SeriesList slopes;
  for (size_t k = 0; k < x.size(); ++k) {
    if (!terms[k].is_one() && !(left_out && terms[k] == *left_out)) slopes.push_back(x[k]);
  }
  return slopes;
}

namespace {

// A dummy variable for each period but the first, after the slopes: the period of a row is its
// place in its group, or the value of ;Period=name. Returns their number.
size_t AddPeriodEffects(Engine& engine, const ModelOptions& options, EstimationSample& sample) {
  const size_t periods = sample.groups.largest_size();
  std::vector<size_t> period(sample.size());
  if (options.panel.period_variable) {
    const Series values = GatherSeries(engine, sample, Term(*options.panel.period_variable));
    for (size_t i = 0; i < sample.size(); ++i) {
      if (!(values[i] >= 1 && values[i] <= static_cast<double>(periods))) {
        Fail(engine, Message::PanelBadPeriod,
             "Your TIME variable exceeds maximum period from PDS.");
      }
      period[i] = static_cast<size_t>(values[i]) - 1;
    }
  } else {
    for (size_t g = 0; g < sample.groups.size(); ++g) {
      const Block rows = sample.groups[g];
      for (size_t i = rows.begin; i < rows.end; ++i) period[i] = i - rows.begin;
    }
  }
  for (size_t p = 1; p < periods; ++p) {
    Vector dummy(sample.size());
    for (size_t i = 0; i < sample.size(); ++i) dummy[i] = period[i] == p;
    sample.x.push_back({format::Text("('Period',I2)", p + 1), SharedColumn(std::move(dummy))});
  }
  return periods - 1;
}

Series LogarithmOf(const Series& series) {
  Vector logs(series.size());
  for (size_t i = 0; i < series.size(); ++i) logs[i] = std::log(series[i]);
  return {series.name(), SharedColumn(std::move(logs))};
}

// The limit, the exposure and the second equation of a count model, which the general count
// density reads. Truncation leaves out the observations that it rules out.
void SetUpCountModel(Engine& engine, const ModelOptions& options, PanelData& data) {
  const CountOptions& count = *options.count;
  CountData prepared = PrepareCountData(engine, options, data.sample);
  CountModel model = prepared.poisson;
  data.sample = prepared.sample;
  model.law = data.kind.endogenous_stratification ? CountLaw::EndogenousStratification
              : data.kind.negative_binomial       ? CountLaw::NegativeBinomial2
                                                  : CountLaw::Poisson;
  if (count.zero_inflation || count.hurdle) {
    model.second = count.zero_inflation ? SecondEquation::ZeroInflation : SecondEquation::Hurdle;
    model.link = count.normal_splitting || (count.hurdle && options.heterogeneity.normal)
                     ? LinkCdf::Normal
                     : LinkCdf::Logistic;
    model.z = data.sample.z;
    if (model.z.empty())
      Fail(engine, Message::PanelBadSetup, "Zero inflation or a hurdle needs ;Rh2=list.");
    if (count.zero_inflation) RequireZeros(engine, model.y);
    data.start_ancillaries.clear();
    const size_t dispersion = data.kind.negative_binomial ? 1 : 0;
    const size_t split = model.z.size();
    // In the order of the density's blocks: a hurdle's equation comes before the dispersion.
    if (count.hurdle) data.start_ancillaries.resize(split, 0.0);
    if (dispersion) data.start_ancillaries.push_back(5.0);
    if (count.zero_inflation) data.start_ancillaries.resize(split + dispersion, 0.0);
  }
  data.notes.insert(data.notes.end(), prepared.notes.begin(), prepared.notes.end());
  data.count_model = std::move(model);
}

// The groups that keeping only the observations `complete` leaves with none, which stay in the
// panel as skipped groups, and under SKIP the number that lost one, which the box reports.
void NoteGroupsLeftShort(Engine& engine, const GroupLayout& groups,
                         const std::vector<size_t>& complete, PanelData& data) {
  auto next = complete.begin();
  for (size_t g = 0; g < groups.size(); ++g) {
    const Block rows = groups[g];
    while (next != complete.end() && *next < rows.begin) ++next;
    if (next == complete.end() || *next >= rows.end) data.groups_without_rows.push_back(g);
    size_t kept = 0;
    for (auto row = next; row != complete.end() && *row < rows.end; ++row) ++kept;
    if (kept < rows.size() && engine.run().skip_missing) ++data.groups_missing_data;
  }
}

// The spells of a duration model, as the parametric survival model reads them, of the rows that
// have every value of the model.
EstimationSample GatherSpells(Engine& engine, const ModelOptions& options, PanelData& data) {
  // The groups of ;Pds are individuals here, not the records of their consecutive spells.
  ModelOptions pooled = options;
  pooled.panel.true_fixed_effects = false;
  pooled.panel.periods = {};
  const size_t rows = engine.sample().size();
  std::optional<GroupLayout> groups;
  if (options.panel.periods.given()) {
    const std::vector<size_t> sizes = PanelGroupSizes(engine, options.panel.periods);
    size_t total = 0;
    for (const size_t size : sizes) total += size;
    if (total != rows) Fail(engine, Message::GroupSizesDoNotSum);
    groups = GroupLayout::OfSizes(sizes);
  }
  const std::optional<std::vector<size_t>> complete =
      CompleteObservations(engine, GatherSample(engine, pooled));
  if (complete && complete->empty()) Fail(engine, Message::SampleEmpty);
  std::optional<SampleGuard> narrowed;
  if (complete) {
    std::vector<bool> keep(rows, false);
    for (const size_t i : *complete) keep[i] = true;
    narrowed.emplace(engine, engine.sample().Keeping(keep));
  }
  SurvivalModel model = SetUpModel(engine, pooled);
  if (model.data.sample.size() != (complete ? complete->size() : rows)) {
    Fail(engine, Message::GroupSizesDoNotSum);
  }
  if (groups) {
    if (complete) NoteGroupsLeftShort(engine, *groups, *complete, data);
    model.data.sample.groups = complete ? groups->Select(*complete) : *groups;
  }
  if (complete) AverageWeightsToOne(options, model.data.sample);
  if (model.heterogeneity || model.normal_effect || model.selection || model.episodes ||
      !model.split.empty() || !model.variance.empty() || model.spells.is_truncated()) {
    FailNotAvailable(engine, "This survival model with fixed effects");
  }
  data.spells = std::move(model.spells);
  return std::move(model.data.sample);
}

}  // namespace

namespace panel_steps {

// A row that misses a value of the model is left out of the group that ;Pds gives it, which keeps
// its other rows; a group left with none stays in the panel as a skipped group. The survival kinds
// read the spells of their pooled model, which takes a missing value as data without SKIP.
EstimationSample GatherPanelSample(Engine& engine, const ModelOptions& options, PanelData& data) {
  if (data.kind.family == PanelFamily::Survival) return GatherSpells(engine, options, data);
  const EstimationSample sample = GatherSample(engine, options);
  SeriesList also;
  // And the rows that miss a variable of the variance of u.
  if (data.kind.heteroscedastic) {
    also = GatherSeries(engine, sample, ReadFrontierSpec(engine, options).u_variance);
  }
  const std::optional<std::vector<size_t>> complete = CompleteObservations(engine, sample, also);
  if (!complete) return sample;
  if (complete->empty()) Fail(engine, Message::SampleEmpty);
  NoteGroupsLeftShort(engine, sample.groups, *complete, data);
  EstimationSample kept = sample.Select(*complete);
  AverageWeightsToOne(options, kept);
  return kept;
}

void SetUpRegressors(Engine& engine, const ModelOptions& options, const EstimationSample& full,
                     PanelData& data) {
  const PanelKind& kind = data.kind;
  data.sample = full;
  if (kind.heteroscedastic) {
    data.frontier_x = full.x;
    data.sample.x = GatherSeries(engine, full, ReadFrontierSpec(engine, options).u_variance);
  } else {
    data.sample.x = Slopes(options.variables.rhs, full.x);
  }
  // Where each firm's constant is in the mean of u, the frontier keeps its own, and what does not
  // vary within the firms, in either list, cannot be told from the firms' constants.
  SeriesList within = data.sample.x;
  if (kind.constant_in_mean) {
    within.insert(within.end(), data.mean.begin(), data.mean.end());
    for (size_t j = 0; j < full.x.size(); ++j) {
      if (options.variables.rhs[j].is_one()) data.frontier_constant = j;
    }
    data.sample.x = full.x;
  }
  if (within.empty() || !CheckFixedEffectsData(engine, within, data.sample.groups).empty()) {
    Fail(engine, Message::PanelTimeInvariantVariable,
         "Cannot fit FEM with time invariant variables.");
  }
  if (options.panel.period_effects) {
    data.period_effects = AddPeriodEffects(engine, options, data.sample);
    data.notes.insert(data.notes.begin(),
                      format::Text("('No. of period specific effects=',I2)", data.period_effects));
  }

  if (kind.family == PanelFamily::Count && options.count->exposure && !kind.general_count) {
    data.log_exposure = LogarithmOf(GatherSeries(engine, data.sample, *options.count->exposure));
    data.notes.push_back(
        format::Text("('Exposure variable for count data = ',A8)", data.log_exposure.name()));
  }
  if (kind.general_count) SetUpCountModel(engine, options, data);
}

}  // namespace panel_steps
}  // namespace rorode
