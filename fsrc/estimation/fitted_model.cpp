/*
 * Keeps the last fitted model in an engine table, hands it out while it still describes the data,
 * and makes its predictions again from its stored record. StoreFittedModel fills the slot and,
 * inside a loop over two subsamples, copies each pass's fit beside it; the two lookups check that
 * every variable a fit names still exists before they return it. A rebuild gathers the series that
 * ModelRecord::inputs() lists, puts group constants in place of ONE, and passes them to the recipe
 * of the model's kind. The order of inputs() is therefore a contract, which SplitInputs and
 * WithGroupConstants both rely on by position. The engine's row_moves count shows when a model
 * tied to row numbers has gone stale.
 */
#include "estimation/fitted_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "criteria/mixture_prediction.h"
#include "estimation/gather_sample.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// The samples are independent, so the variance of the difference is the sum of the two.
std::optional<ChiSquaredTest> TestEqualParameters(const FittedModel& first,
                                                  const FittedModel& second) {
  if (first.parameters.size() != second.parameters.size()) return std::nullopt;
  // A sum of covariances that has no Cholesky factor gives no test, rather than a meaningless
  // statistic.
  const auto variance = Cholesky::Of(first.covariance + second.covariance);
  if (!variance) return std::nullopt;
  // With the variance V = LL', the sum of squares of the solution z of Lz = d is the Wald
  // statistic d'V^-1 d, found without inverting V. For one parameter with difference 2 and
  // variances 1 and 3, V is 4, L is 2, z is 1 and the statistic is 1, on 1 degree of freedom.
  return ChiSquaredTest{SumOfSquares(variance->SolveLower(first.parameters - second.parameters)),
                        first.parameters.size()};
}

// The probabilities of misreporting need three thresholds that are positive and well apart.
bool HasUsableThresholds(const FittedModel& model) {
  constexpr double kLeastGap = 0.01;
  const std::optional<ParameterRange> thresholds = model.layout.find(BlockRole::Thresholds);
  // The end of the block is compared with the parameters before the view is taken, so a layout
  // that does not match the vector is refused and not read past its end.
  if (!thresholds || thresholds->count < 3 || thresholds->end() > model.parameters.size()) {
    return false;
  }
  const VectorView mu = thresholds->of(model.parameters);
  // The gaps are strict: thresholds 0.5, 1.2 and 1.205 fail, since the last two are only 0.005
  // apart.
  return mu[0] > 0 && mu[1] - mu[0] > kLeastGap && mu[2] - mu[1] > kLeastGap;
}

// The keys and sizes keep their old values. FindSubsampleModels returns null while the variable is
// unset, so its callers do not see them.
void ForgetSubsampleModels(FittedModelSetup& setup) {
  setup.subsample_models = {};
  setup.subsample_test.reset();
  setup.subsample_variable.reset();
}

// Passes 0 and 1 are the two subsamples and pass 2 is the fit to all observations. The caller must
// have put the new fit in setup.model already, because it is copied, and dereferenced for the
// test, from there.
void KeepSubsampleModel(FittedModelSetup& setup, const SubsampleLoopState& loop,
                        size_t observations) {
  const size_t pass = loop.pass;
  if (pass == 0) {
    ForgetSubsampleModels(setup);
    setup.subsample_variable = loop.variable;
  }
  setup.subsample_models.at(pass) = setup.model;
  setup.subsample_sizes.at(pass) = observations;
  // The pooled pass has no value of the loop variable, and the array of keys has just two places.
  if (pass < 2) setup.subsample_keys.at(pass) = loop.key;
  // The test needs both subsample fits, so the second pass is the first time it can be made. If
  // the first fit was not kept, the test stays empty.
  if (pass == 1 && setup.subsample_models[0]) {
    setup.subsample_test = TestEqualParameters(*setup.subsample_models[0], *setup.model);
  }
}

// The terms whose loss makes a kept model unusable. This is wider than inputs(): it takes in both
// outcomes whatever the kind, and the regressors of the held equation, which no recipe receives as
// series. An absent optional term stands as a default Term, and order does not matter here.
TermList TermsOf(const ModelRecord& model) {
  TermList terms{model.outcome,
                 model.second_outcome,
                 model.exposure.value_or(Term()),
                 model.trials.value_or(Term()),
                 model.lower_limit.value_or(StoredLimit()).variable,
                 model.upper_limit.value_or(StoredLimit()).variable};
  const auto add = [&](const TermList& list) {
    terms.insert(terms.end(), list.begin(), list.end());
  };
  for (const TermList* list : {&model.index, &model.second_index, &model.third_index,
                               &model.first_variance, &model.second_variance}) {
    add(*list);
  }
  if (model.held_equation) {
    add(model.held_equation->regressors);
    add(model.held_equation->second_regressors);
  }
  add(model.choices());
  terms.push_back(model.period_variable.value_or(Term()));
  return terms;
}

}  // namespace

// A change of order here must be matched in SplitInputs, which takes the lists off in the same
// sequence. The index has to stay first and the period variable last, because WithGroupConstants
// finds them by those places.
TermList ModelRecord::inputs() const {
  TermList terms;
  for (const TermList* list :
       {&index, &second_index, &third_index, &first_variance, &second_variance}) {
    terms.insert(terms.end(), list->begin(), list->end());
  }
  for (const std::optional<Term>& term : {exposure, trials}) {
    if (term) terms.push_back(*term);
  }
  // A limit on ONE is a fixed number that the record already holds, so it has no series.
  // SplitInputs repeats this test to stay in step.
  for (const std::optional<StoredLimit>& limit : {lower_limit, upper_limit}) {
    if (limit && !limit->variable.is_one()) terms.push_back(limit->variable);
  }
  const TermList selecting = choices();
  terms.insert(terms.end(), selecting.begin(), selecting.end());
  const TermList observed = observed_outcomes();
  terms.insert(terms.end(), observed.begin(), observed.end());
  if (period_variable) terms.push_back(*period_variable);
  return terms;
}

TermList ModelRecord::observed_outcomes() const {
  using enum PredictionKind;
  switch (kind) {
    case SwitchingRegression:
      // A regime variable of ONE means that no regime was observed.
      if (second_outcome.is_one()) return {};
      return {second_outcome};
    case LoglogisticHazard:
    case WeibullHazard:
    case LognormalHazard:
    case ExponentialHazard:
    case GompertzHazard:
    case GammaHazard:
    case GeneralizedFHazard:
    case HeterogeneousWeibullHazard:
    case HeterogeneousExponentialHazard:
    case HalfNormalFrontier:
    case HeteroscedasticHalfNormalFrontier:
    case TruncatedNormalFrontier:
    case ExponentialFrontier:
    case HeteroscedasticTruncatedFrontier:
    case ScalingFrontier:
    case BatteseCoelliFrontier:
    case TimeVaryingPanelFrontier:
    case RayleighFrontier:
    case SelectionFrontier:
      return {outcome};
    default:
      return {};
  }
}

TermList ModelRecord::choices() const {
  if (kind != PredictionKind::BivariateSelection || !held_equation) return {};
  return {held_equation->dependent, held_equation->second_dependent};
}

namespace {

// Rows 4, 5, 6, 9 become the runs {4, 3} and {9, 1}. The order of the rows is kept, so a step back
// or a repeated row starts a new run, and comparing two lists of runs compares the row sequences
// exactly.
template <class Rows>
std::vector<RowRun> RunsOfRows(const Rows& rows) {
  std::vector<RowRun> runs;
  for (const size_t row : rows) {
    if (runs.empty() || runs.back().first + runs.back().count != row) {
      // The run starts with a count of 0 because the increment below counts its first row too.
      runs.push_back({row, 0});
    }
    ++runs.back().count;
  }
  return runs;
}

}  // namespace

std::vector<RowRun> RunsOf(const Sample& sample) { return RunsOfRows(sample); }
std::vector<RowRun> RunsOf(const RowList& rows) { return RunsOfRows(rows); }

RowList RowsOfRuns(const std::vector<RowRun>& runs) {
  size_t count = 0;
  for (const RowRun& run : runs) count += run.count;
  RowList rows;
  rows.reserve(count);
  for (const RowRun& run : runs) {
    for (size_t k = 0; k < run.count; ++k) rows.push_back(run.first + k);
  }
  return rows;
}

// Sizes 3 and 2 give a layout over 5 rows and none over 6. Matching the total does not show that
// the rows are the same ones; RebuildPredictionsOver checks that with group_rows.
std::optional<GroupLayout> ModelRecord::GroupsOver(size_t rows) const {
  size_t total = 0;
  for (const size_t size : group_sizes) total += size;
  if (group_sizes.empty() || total != rows) return std::nullopt;
  return GroupLayout::OfSizes(group_sizes);
}

std::optional<SeriesList> WithGroupConstants(const ModelRecord& record, SeriesList inputs) {
  // A record without group constants passes through unchanged, so callers need not ask first.
  if (record.group_constants.empty()) return inputs;
  const auto one =
      std::ranges::find_if(record.index, [](const Term& term) { return term.is_one(); });
  // The index heads the inputs, so the position of ONE in the index is also the position of its
  // series.
  const auto place = static_cast<size_t>(one - record.index.begin());
  if (one == record.index.end() || place >= inputs.size()) return std::nullopt;
  const std::optional<GroupLayout> groups = record.GroupsOver(inputs[place].size());
  if (!groups || groups->size() != record.group_constants.size()) return std::nullopt;
  // The periods from the first, 0, of the whole part of the variable, as the fit reads them; one
  // that the variable does not give has no prediction.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const VectorView periods = record.period_variable ? inputs.back().values() : VectorView();
  const auto period_of = [&](size_t i, const Block& rows) {
    // Without a period variable the place in the group is not held to the number of period
    // effects: a row beyond them takes its group's constant alone.
    if (!record.period_variable) return static_cast<double>(i - rows.begin);
    // With two period effects, a value of 3 gives period 2, which is accepted and later takes
    // period_effects[1]; values of 0 or 4 give NaN. A missing value that is itself NaN fails both
    // comparisons and ends as NaN too.
    const double period = std::trunc(periods[i]) - 1;
    const double last = static_cast<double>(record.period_effects.size());
    return period >= 0 && period <= last ? period : kNaN;
  };
  Vector constants(inputs[place].size());
  for (size_t g = 0; g < groups->size(); ++g) {
    const Block rows = (*groups)[g];
    for (size_t i = rows.begin; i < rows.end; ++i) {
      const double period = period_of(i, rows);
      constants[i] = record.group_constants[g];
      if (std::isnan(period)) {
        // NaN carries the lack of a prediction through the index, while the row keeps its place so
        // that the series stay aligned.
        constants[i] = kNaN;
      } else if (period > 0 && period <= static_cast<double>(record.period_effects.size())) {
        constants[i] += record.period_effects[static_cast<size_t>(period) - 1];
      }
    }
  }
  inputs[place] = Series(inputs[place].name(), std::move(constants));
  return inputs;
}

// One cursor moves through the inputs, and each list takes as many series as it has terms. Inputs
// that run short leave the later lists short or empty instead of reading past the end. The period
// variable, last of all, is left untaken.
RecordSeries SplitInputs(const ModelRecord& record, const SeriesList& inputs) {
  RecordSeries split;
  auto next = inputs.begin();
  const auto take = [&](const TermList& terms, SeriesList& series) {
    const auto count = static_cast<std::ptrdiff_t>(
        std::min<size_t>(terms.size(), static_cast<size_t>(std::distance(next, inputs.end()))));
    series.assign(next, next + count);
    next += count;
  };
  take(record.index, split.index);
  take(record.second_index, split.second_index);
  take(record.third_index, split.third_index);
  take(record.first_variance, split.first_variance);
  take(record.second_variance, split.second_variance);
  for (const auto& [term, series] :
       {std::pair{&record.exposure, &split.exposure}, std::pair{&record.trials, &split.trials}}) {
    if (*term && next != inputs.end()) *series = *next++;
  }
  // The limit becomes a series of its own here: a stored value of 2 on a variable that is 3 in
  // some row gives a limit of 6 in that row.
  for (const auto& [limit, series] : {std::pair{&record.lower_limit, &split.lower_limit},
                                      std::pair{&record.upper_limit, &split.upper_limit}}) {
    if (*limit && !(*limit)->variable.is_one() && next != inputs.end()) {
      *series = Series(next->name(), (*limit)->value * next->values());
      ++next;
    }
  }
  take(record.choices(), split.choices);
  take(record.observed_outcomes(), split.outcomes);
  return split;
}

// The pointer leads into outputs, so it lasts only as long as that vector is unchanged.
const IndexPrediction* Predictions::Find(std::string_view name) const {
  for (const PredictedOutput& output : outputs) {
    if (output.name == name) return &output.function;
  }
  return nullptr;
}

Predictions AveragedOverEffect(const Predictions& predictions, double points, size_t loaded,
                               size_t first) {
  // Written as a negated range so that NaN, which fails every comparison, is refused. The range is
  // tested before the cast to size_t, and a fraction such as 7.5 is refused by the comparison with
  // its floor.
  if (!(points >= 1 && points <= kMostQuadraturePoints) || points != std::floor(points)) return {};
  const Draws rule = Draws::Quadrature(NormalExpectationRule(static_cast<size_t>(points)));
  Mixing mixing;
  // With first 1 and loaded 2, the indexes 1 and 2 each get a coefficient on the effect.
  for (size_t m = first; m < first + loaded; ++m) mixing.coefficients.push_back({.index = m});
  Predictions averaged;
  for (const PredictedOutput& output : predictions.outputs) {
    averaged.outputs.push_back({output.name, AverageOverPoints(output.function, rule, mixing)});
  }
  return averaged;
}

const SituationOutput* SituationPredictions::Find(std::string_view name) const {
  for (const SituationOutput& output : outputs) {
    if (output.name == name) return &output;
  }
  return nullptr;
}

PredictionRecipe PredictionRecipes::Find(PredictionKind kind) const {
  for (const RecipeEntry& entry : entries) {
    if (entry.kind == kind) return entry.recipe;
  }
  return nullptr;
}

void ForgetSubsampleModels(Engine& engine) {
  ForgetSubsampleModels(engine.table<FittedModelSetup>());
}

void StoreFittedModel(Engine& engine, FittedModel model) {
  FittedModelSetup& setup = engine.table<FittedModelSetup>();
  const std::optional<SubsampleLoopState>& loop = engine.run().subsample_loop;
  const bool two_subsamples = loop && loop->subsamples == 2;
  // The kept fits are those of the last loop over two subsamples, up to the last model fitted:
  // any other model ends them.
  if (!two_subsamples) ForgetSubsampleModels(setup);
  // A rejected model leaves the slot empty, and the return comes before its pass is recorded, so a
  // loop with such a fit lacks one of its three.
  if (model.record.kind == PredictionKind::MisreportedHealth && !HasUsableThresholds(model)) {
    setup.model.reset();
    return ReportNumberedMessage(engine, Message::HealthModelBadThresholds);
  }
  setup.model = std::move(model);
  // The count is taken together with the model, since ForgetModelTiedToRows judges the model by
  // how far the count has moved from here.
  setup.row_moves = engine.data().row_moves();
  if (two_subsamples) {
    KeepSubsampleModel(setup, *loop, static_cast<size_t>(engine.scalars()[scalar::kNreg]));
  }
}

// Moved rows are checked before lost variables, and a model dropped for the first reason gets no
// second message. The pointer leads into the engine's table and ends when the model is replaced or
// cleared.
const FittedModel* FindFittedModel(Engine& engine) {
  ForgetModelTiedToRows(engine);
  std::optional<FittedModel>& model = engine.table<FittedModelSetup>().model;
  const auto exists = [&](const Term& term) { return TermExists(engine.data(), term); };
  if (model && !std::ranges::all_of(TermsOf(model->record), exists)) {
    model.reset();
    ReportNumberedMessage(engine, Message::KeptModelVariableMissing,
                          "Interaction variable no longer exists. Last model is unuseable.");
  }
  return model ? &*model : nullptr;
}

// The subsample fits stay. They are separate copies, and clearing them before each estimation
// would lose the first pass of a loop when the second begins.
void ClearFittedModel(Engine& engine) { engine.table<FittedModelSetup>().model.reset(); }

// All three fits must be there, so a call in the middle of a loop drops those gathered so far.
// Call it after the pooled pass.
const FittedModelSetup* FindSubsampleModels(Engine& engine) {
  FittedModelSetup& setup = engine.table<FittedModelSetup>();
  const auto exists = [&](const Term& term) { return TermExists(engine.data(), term); };
  const auto usable = [&](const std::optional<FittedModel>& model) {
    return model && std::ranges::all_of(TermsOf(model->record), exists);
  };
  if (setup.subsample_variable && exists(Term(*setup.subsample_variable)) &&
      std::ranges::all_of(setup.subsample_models, usable)) {
    return &setup;
  }
  ForgetSubsampleModels(setup);
  return nullptr;
}

void ForgetModelTiedToRows(Engine& engine) {
  FittedModelSetup& setup = engine.table<FittedModelSetup>();
  // The stored count is brought up to date whatever follows, so one move is acted on once. A model
  // kept at count 4 and checked at 5 compares 4 with 5, is dropped if tied to rows, and leaves 5
  // behind.
  const size_t moves = std::exchange(setup.row_moves, engine.data().row_moves());
  std::optional<FittedModel>& model = setup.model;
  if (!model || moves == setup.row_moves || !model->record.TiedToRows()) return;
  model.reset();
  ReportNumberedMessage(engine, Message::KeptModelVariableMissing,
                        "Rows of the data have moved. Last model is unuseable.");
}

namespace {

// Over the current sample, or over `own`, the rows of a panel model's groups.
void RebuildPredictionsOver(Engine& engine, FittedModel& model, const EstimationSample* own) {
  // Cleared first, so that each early return below leaves the model with no predictions rather
  // than those of an earlier sample.
  model.predictions = {};
  const PredictionRecipe recipe = engine.table<PredictionRecipes>().Find(model.record.kind);
  const Sample& current = engine.sample();
  if (!recipe || current.empty()) return;
  // The situations of a choice model are rows of the data that it was fitted to, whose variables
  // it reads at each row of its situations, and then at the first data row of each where it reads
  // values of whole situations.
  const std::optional<StoredChoiceSituations>& stored = model.record.situations;
  const size_t data_rows = engine.data().rows();
  EstimationSample situation_rows;
  if (stored) {
    situation_rows.rows.assign(stored->rows.begin(), stored->rows.end());
    // The first rows go after all rows of the situations, in the order the recipe reads them: 2
    // situations of 3 rows each give series of 8 values, the last two from the first rows.
    if (const std::optional<StoredSituationValues>& values = stored->situation_values) {
      situation_rows.rows.insert(situation_rows.rows.end(), values->first_rows.begin(),
                                 values->first_rows.end());
    }
  }
  // Stored row numbers may exceed a data area that is now smaller, so they are checked before they
  // are gathered. For other kinds the list is empty and the test passes.
  if (std::ranges::any_of(situation_rows.rows, [&](size_t row) { return row >= data_rows; })) {
    return;
  }
  // The groups of a panel model are those of the rows that it was fitted to; other rows of as
  // many would take constants and inefficiencies of other observations.
  const std::vector<RowRun>& group_rows = model.record.group_rows;
  // With `own`, the caller has already laid the rows out from group_rows, so the sample need not
  // match them.
  if (!own && !group_rows.empty() && RunsOf(current) != group_rows) return;
  const std::optional<SeriesList> inputs = WithGroupConstants(
      model.record, stored ? GatherSeries(engine, situation_rows, model.record.inputs())
                    : own  ? GatherSeries(engine, *own, model.record.inputs())
                           : GatherSeries(engine, model.record.inputs()));
  if (!inputs) return;
  model.predictions = recipe(model.record, *inputs);
  // A record that a damaged file keeps with too few parameters for its lists describes no model.
  const size_t count = model.parameters.size();
  // An output whose indexes take 6 parameters cannot be evaluated with 5, so all predictions are
  // dropped, not just that output.
  if (std::ranges::any_of(model.predictions.outputs, [count](const PredictedOutput& output) {
        return ParameterCount(output.function.indexes) > count;
      })) {
    model.predictions = {};
  }
  // The situations state their own parameter count and data rows, which the check of the outputs
  // does not cover.
  const SituationPredictions& situations = model.predictions.situations;
  if (situations.parameter_count > count ||
      std::ranges::any_of(situations.rows, [&](size_t row) { return row >= data_rows; })) {
    model.predictions = {};
  }
}

}  // namespace

void RebuildPredictions(Engine& engine, FittedModel& model) {
  RebuildPredictionsOver(engine, model, nullptr);
}

// Does not ask that the sample equal the group rows, as RebuildPredictions does, but that it
// contain them. The rows returned are in the order of the predictions, so a caller can place each
// prediction at its data row.
std::optional<RowList> RebuildPredictionsOnItsRows(Engine& engine, FittedModel& model) {
  model.predictions = {};
  // Without group rows there is nothing to lay out, and a choice model takes its rows from its
  // situations instead.
  if (model.record.group_rows.empty() || model.record.situations) return std::nullopt;
  EstimationSample own;
  own.rows = RowsOfRuns(model.record.group_rows);
  const Sample& current = engine.sample();
  // A flag for each data row makes every membership test a single lookup, whatever the order of
  // the sample.
  std::vector<bool> in_sample(engine.data().rows(), false);
  for (size_t i = 0; i < current.size(); ++i) in_sample[current[i]] = true;
  if (std::ranges::any_of(own.rows,
                          [&](size_t row) { return row >= in_sample.size() || !in_sample[row]; })) {
    return std::nullopt;
  }
  RebuildPredictionsOver(engine, model, &own);
  if (model.predictions.empty()) return std::nullopt;
  return std::move(own.rows);
}

}  // namespace rorode
