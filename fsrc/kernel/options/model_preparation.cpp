#include "kernel/options/model_preparation.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/incomplete_observations.h"
#include "common/names.h"
#include "common/options/choice_options.h"
#include "common/options/count_options.h"
#include "common/options/descriptive_options.h"
#include "common/options/frontier_options.h"
#include "common/options/imputation_options.h"
#include "common/options/limited_options.h"
#include "common/options/mixture_options.h"
#include "common/options/partials_options.h"
#include "common/options/plot_options.h"
#include "common/options/regression_options.h"
#include "common/options/user_model_options.h"
#include "common/output.h"
#include "common/panel_groups.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/text.h"
#include "count_survival/survival/survival_command.h"
#include "estimation/model_setup.h"
#include "expressions/create.h"
#include "kernel/options/option_tables.h"
#include "kernel/options/parse_model_options.h"

namespace rorode {
namespace {

using enum ModelCode;

bool ListsPlottedData(const ModelOptions& options) {
  return options.code == Plot && options.predictions.list;
}

void RequireLists(Engine& engine, const ModelOptions& options) {
  constexpr ModelSet kNeedNone =
      kPartialsCommands | ModelSet{Minimize, FunctionPlot, Wald,         FunctionIntegral,
                                   Gmm,      Solve,        ReviewTables, NonlinearSure};
  constexpr ModelSet kNeedNoRhs = kDiscreteChoiceModels | ModelSet{Crosstab,
                                                                   Survival,
                                                                   Sort,
                                                                   Armax,
                                                                   Mimic,
                                                                   Match,
                                                                   MultivariateProbit,
                                                                   ConvertChoiceData,
                                                                   Sure,
                                                                   TetrachoricCorrelation};
  constexpr ModelSet kNeedNoLhs{Plot,     Dstat,  Histogram, Identify, ScatterMatrixPlot,
                                Spectral, Kernel, Tables,    Match,    Frequencies,
                                Means,    Alpha};
  constexpr ModelSet kNeedRh2{TwoStageLeastSquares, Switching,      BivariateProbit,
                              NestedTobit,          BivariateTobit, Incidental};

  const ModelCode code = options.code;
  const VariableOptions& lists = options.variables;
  if (kNeedNone.Contains(code) || ListsPlottedData(options)) return;
  if (lists.rh2.empty() && kNeedRh2.Contains(code)) Fail(engine, Message::InstrumentsRequired);
  if (lists.lhs.empty() && lists.matrices.lhs.empty() && !kNeedNoLhs.Contains(code)) {
    Fail(engine, Message::LhsRequired);
  }
  if (lists.rhs.empty() && lists.matrices.rhs.empty() && !kNeedNoRhs.Contains(code)) {
    Fail(engine, Message::RhsRequired);
  }
}

void RequireFillVariables(Engine& engine, const VariableOptions& lists) {
  if (lists.lhs.size() != 1 || lists.rhs.size() != 1 || !lists.lhs.front().is_variable()) {
    Fail(engine, Message::ImputationFault,
         "IMPUTE;LHS=.;RHS=.;Type=Fill$ must have 1 var on L and R.");
  }
  if (lists.lhs.front().is_one() || lists.rhs.front().is_one()) {
    Fail(engine, Message::ImputationFault, "Cannot impute from or to ONE.");
  }
}

// ;Pts counts classes where there are any, and otherwise draws.
void SettleSimulation(ModelOptions& options) {
  const SimulationOptions& simulation = options.simulation;
  const bool has_classes = options.mixture->kind == MixtureKind::LatentClass;
  if (simulation.points.value_or(0) > 0) {
    if (!options.Find("NCL")) options.mixture->classes = *simulation.points;
    if (!has_classes) options.settings.draws = *simulation.points;
  }
  if (simulation.draws.value_or(0) > 0) options.settings.draws = *simulation.draws;
  options.heterogeneity.random_parameters = options.mixture->kind != MixtureKind::None;
}

template <auto field>
void DropShape(Engine& engine, ModelOptions& options, std::string_view name) {
  DropOption(engine, FieldOf(options, field), name);
}

void DropCorrelation(Engine& engine, ModelOptions& options, std::string_view name) {
  DropShape<&MixtureOptions::correlation>(engine, options, name);
  options.heterogeneity.correlated = false;
}

// The shapes that random parameters take, which a model without them sets aside, but for the
// models that read the option as one of their own.
struct MixtureShape {
  std::string_view name;
  ModelSet readers;
  void (*drop)(Engine&, ModelOptions&, std::string_view);
};

constexpr MixtureShape kMixtureShapes[] = {
    {";Fcn", {}, DropShape<&MixtureOptions::distributions>},
    {";Com", {}, DropShape<&PartialsOptions::common_support>},
    {";Mgt", {}, DropShape<&MixtureOptions::fixed_management>},
    // The correlation of the second equation of a hurdle, of underreporting and of the zero
    // inflation of an ordered outcome, and that of the random constants of misreported health.
    {";Cor", {Tobit, Truncation, Grouped, Poisson, Ordered}, DropCorrelation},
    {";AR1", {}, DropShape<&MixtureOptions::ar1>},
    {";Hfr", {}, DropShape<&MixtureOptions::variance_covariates>},
};

// Of the models whose mixtures the common estimators fit; the choice models set aside on their own
// what their forms do not read.
void SetAsideMixtureShapes(Engine& engine, ModelOptions& options) {
  if (options.heterogeneity.random_parameters || !kIndexModelsWithMixtures.Contains(options.code)) {
    return;
  }
  // The random effects frontier is one with a random constant.
  if (options.code == Frontier && options.panel.random_effects) return;
  for (const MixtureShape& shape : kMixtureShapes) {
    if (!shape.readers.Contains(options.code)) shape.drop(engine, options, shape.name);
  }
}

// The draws of a model without random parameters or latent classes, which only the forms that
// simulate an integral of their own take: the logit with selection, and the random thresholds of
// ORDERED and the random constants of its misreported health in a panel. The support points of a
// panel count model are ;Pts, drawn from nothing. FRONTIER settles its own, whose forms it reads as
// it fits.
void SetAsideSimulation(Engine& engine, ModelOptions& options) {
  if (options.heterogeneity.random_parameters || !kIndexModelsWithMixtures.Contains(options.code) ||
      options.code == Frontier) {
    return;
  }
  const ChoiceOptions& choice = *options.choice;
  const bool draws =
      (options.code == Logit && options.selection.requested) ||
      (options.code == Ordered &&
       (choice.random_thresholds || (choice.misreporting && options.panel.periods.given())));
  if (draws) return;
  DropDraws(engine, options.simulation, options.code == Poisson && options.panel.periods.given());
}

// A cross section of these models integrates nothing: only their random effects take Hermite's
// rule, and none takes Laguerre's.
void SetAsideQuadrature(Engine& engine, const ModelOptions& options) {
  constexpr ModelSet kIntegrateOnlyEffects{Probit, Logit, Ordered, Tobit};
  if (!kIntegrateOnlyEffects.Contains(options.code) || options.panel.periods.given() ||
      options.heterogeneity.random_parameters) {
    return;
  }
  if (options.Find("HPT")) WarnNotApplied(engine, ";Hpt");
  if (options.Find("LPT")) WarnNotApplied(engine, ";Lpt");
}

// Random effects with ;Het are normal rather than gamma, and no further heterogeneity is meant.
void SettleCountPanel(ModelOptions& options) {
  if (options.code != Poisson || !options.heterogeneity.requested) return;
  if (options.panel.periods.given() && options.panel.random_effects) {
    options.heterogeneity.requested = false;
    options.heterogeneity.normal = true;
  }
}

// The local frontier of REGRESS is a regression, whose residuals and predictions stand for the
// efficiencies. FRONTIER fits its own first.
void SettleLocalFrontier(ModelOptions& options) {
  if (!options.regression->local_frontier || options.code == Frontier) return;
  options.code = Regress;
  const FrontierOptions& frontier = *options.frontier;
  if (frontier.technical_efficiency) options.predictions.fitted = frontier.technical_efficiency;
  if (frontier.cost_efficiency) options.predictions.fitted = frontier.cost_efficiency;
  if (frontier.inefficiency) options.predictions.residuals = frontier.inefficiency;
}

// ;Panel takes the groups of SETPANEL unless ;Str names others.
std::optional<PanelSetup::Variables> PanelInUse(Engine& engine, const ModelOptions& options) {
  if (options.panel.stratum) return std::nullopt;
  const std::optional<PanelSetup::Variables> panel = CurrentPanel(engine);
  // ;Pds= the count that SETPANEL made reads SETPANEL's groups, as ;Panel does.
  if (!options.panel.requested) {
    if (panel && options.panel.periods.variable == panel->group_size) return panel;
    return std::nullopt;
  }
  if (!options.Find("PAN") && options.Find("PDS")) return std::nullopt;
  return panel;
}

void ChooseLinearEstimator(Engine& engine, ModelOptions& options) {
  PanelOptions& panel = options.panel;
  const bool is_linear = !panel.true_fixed_effects && !options.heterogeneity.random_parameters;
  if (!panel.requested) {
    if (is_linear) options.regression->newey_west_lags = std::exchange(panel.periods.size, 0);
    return;
  }
  if (!panel.stratum && !panel.periods.given()) {
    Fail(engine, Message::SpecificationRefused, "Use SETPANEL before using ;Panel in commands.");
  }
  if (options.code == TwoStageLeastSquares) {
    options.code = PanelTwoStage;
    panel.fixed_effects |= !panel.random_effects;
  } else if (is_linear) {
    options.code = PanelRegression;
    options.parameters.kept_covariances.clear();
  }
}

TermList VariablesOfModel(const ModelOptions& options) {
  const VariableOptions& lists = options.variables;
  TermList terms;
  const auto add = [&](const TermList& list) {
    terms.insert(terms.end(), list.begin(), list.end());
  };
  add(lists.lhs);
  add(lists.rhs);
  std::ranges::for_each(lists.equations, add);
  add(lists.rh2);
  add(lists.skip);
  const HeterogeneityOptions& heterogeneity = options.heterogeneity;
  for (const TermList* list :
       {&heterogeneity.variance, &heterogeneity.effect_variance, &heterogeneity.second_variance,
        &heterogeneity.means, &heterogeneity.zero_inflation}) {
    add(*list);
  }
  add(options.regression->breusch_pagan_variables);
  add(options.mixture->random_parameter_list);
  add(options.choice->threshold_covariates);
  add(options.limited->hurdle_regressors);
  const CovarianceOptions& design = options.covariance;
  for (const std::optional<VariableId>& variable :
       {options.weights.variable, options.panel.stratum, options.limited->separation,
        design.cluster.variable, design.population.variable, design.strata.variable,
        options.selection.treatment_variable, options.count->exposure}) {
    if (variable) terms.emplace_back(*variable);
  }
  for (const Limit& limit : options.limits.values) {
    if (limit.variable) terms.emplace_back(*limit.variable);
  }
  return terms;
}

// A count or an ordered outcome that is fitted jointly with the probit that selects it.
bool IsSelectedJointly(const ModelOptions& options) {
  const SelectionOptions& selection = options.selection;
  if (!selection.requested || selection.all_observations || selection.treatment) return false;
  if (options.code == Poisson) {
    return options.method.maximum_likelihood && !options.panel.periods.given() &&
           options.count->form != CountForm::NegativeBinomialX;
  }
  const ChoiceOptions& choice = *options.choice;
  return options.code == Ordered && options.variables.rh2.empty() && !choice.zero_inflation &&
         !choice.random_thresholds && !choice.endogenous_regressor && !choice.misreporting;
}

bool UsesUnobservedOutcomes(const ModelOptions& options) {
  if (IsSelectedJointly(options)) return true;
  if (FitsSelectedDuration(options)) return true;
  const bool two_outcomes = options.variables.lhs.size() > 1 && !options.variables.rh2.empty();
  // Every form of SELECT reads the regression only where its rule observes it, by itself.
  if (options.code == Selection) return true;
  if (ModelSet{BivariateProbit, MultivariateProbit, Logit}.Contains(options.code)) {
    const ChoiceOptions& choice = *options.choice;
    const bool has_own_shape =
        choice.logit_form == LogitForm::Scobit || choice.logit_form == LogitForm::Arctangent;
    return options.selection.requested &&
           !(options.code == Logit ? has_own_shape : choice.partial_observability);
  }
  return two_outcomes && ModelSet{Grouped, NestedTobit}.Contains(options.code);
}

// A likelihood that needs the rows whose outcome is not observed checks its equations itself.
TermList VariablesOfEveryRow(ModelOptions options) {
  if (UsesUnobservedOutcomes(options)) {
    options.variables = {.skip = options.variables.skip};
    options.heterogeneity = {};
  }
  return VariablesOfModel(options);
}

bool CountsRowsOfGroups(const ModelOptions& options) {
  constexpr ModelSet kCountOtherThings{FixedEffectsMultinomialLogit, MultivariateProbit};
  return options.panel.periods.given() && options.verb != NonlinearLeastSquares &&
         !kCountOtherThings.Contains(options.code);
}

// ;Pds counts the rows that are left, so groups that it fitted before may now mix individuals.
// `cut` names what left the rows out.
void WarnIfGroupsWereCut(Engine& engine, const Grouping& periods, const Sample& before,
                         std::string_view cut) {
  const PanelGroups groups = CheckPanelGroupCounts(engine.data(), before, periods);
  if (groups.fault) return;
  const Sample& after = engine.sample();
  size_t seen = 0;
  size_t kept = 0;
  for (const size_t size : groups.sizes) {
    const size_t kept_before = kept;
    for (const size_t end = seen + size; seen < end; ++seen) {
      kept += kept < after.size() && after[kept] == before[seen];
    }
    if (kept == kept_before || kept == kept_before + size) continue;
    return ReportWarning(
        engine, Message::GroupsWereCut,
        ";PDS counts only the rows that " + std::string(cut) + " leaves. Use SETPANEL.");
  }
}

// Without SKIP a missing value counts as a number, but a lag that reaches before the first row
// has no value at all, so its observation cannot be used.
void DropRowsBeforeTheirLags(Engine& engine, const TermList& terms) {
  size_t reach = 0;
  for (const Term& term : terms) {
    if (term.kind == Term::Kind::Shift && term.shift < 0) {
      reach = std::max(reach, static_cast<size_t>(-term.shift));
    }
  }
  if (reach == 0) return;
  Sample& sample = engine.sample();
  std::vector<bool> keep(sample.size());
  for (size_t i = 0; i < keep.size(); ++i) keep[i] = sample[i] >= reach;
  if (std::ranges::all_of(keep, std::identity())) return;
  if (std::ranges::none_of(keep, std::identity())) Fail(engine, Message::SampleEmpty);
  sample = sample.Keeping(keep);
}

// ;FEM of these hands the command over to the estimator with a constant for every group, which
// walks the groups with messages of its own and in its own order. The true fixed effects of a
// frontier by the method of moments or by differences, and the inverse Gaussian duration, are
// other estimators.
bool HandsOverToFixedEffects(const ModelOptions& options) {
  constexpr ModelSet kFixedEffectsForms{
      Probit,   Logit,    Ordered,   Poisson, Loglinear,       Tobit,       Truncation, Grouped,
      Frontier, Survival, Selection, Regress, BivariateProbit, RegressVerb, OlsqVerb};
  if (!options.panel.true_fixed_effects || !kFixedEffectsForms.Contains(options.code)) return false;
  if (options.code == Frontier) {
    return options.frontier->fixed_effects == FixedEffectsFrontier::MaximumLikelihood;
  }
  return options.code != Survival || options.model.code != kInverseGaussianForm;
}

// That estimator leaves out of its group a row that misses a value, with or without SKIP.
bool LeavesOutRowsOfItsGroups(const ModelOptions& options) {
  return HandsOverToFixedEffects(options);
}

// The models that leave out a row that misses a value themselves, with or without SKIP: the random
// parameters and latent classes, and the random effects that ;Pds gives PROBIT, LOGIT, the counts,
// TOBIT and ORDERED of one outcome. A warning that such rows are used as data would be untrue.
bool LeavesOutIncompleteRowsOfItsIndividuals(const ModelOptions& options) {
  if (options.mixture->kind != MixtureKind::None) return true;
  constexpr ModelSet kPanelForms{Probit, Logit, Poisson, NegativeBinomial, Tobit, Ordered};
  const Grouping& periods = options.panel.periods;
  return kPanelForms.Contains(options.code) && options.variables.lhs.size() == 1 &&
         (periods.variable.has_value() || periods.size > 1);
}

// Whether a logit's outcome takes a value other than 0 and 1 in the first rows of the sample: then
// it has more outcomes or proportions, whose start regresses other columns than the outcome itself.
// The rows after those are left unread; an outcome that is 0 and 1 in them is taken as binary.
bool HasOtherOutcomesAtFirst(Engine& engine, const Term& outcome) {
  constexpr size_t kRowsLookedAt = 256;
  const Sample& sample = engine.sample();
  if (!outcome.is_variable() || sample.empty() || !sample.is_range()) return false;
  const Sample first = Sample::Range(sample[0], std::min(kRowsLookedAt, sample.size()));
  const SharedColumn values = engine.data().Gather(outcome.variable, first);
  return std::ranges::any_of(values, [](double y) { return y != 0 && y != 1; });
}

// The columns of plain least squares, which REGRESS fits first whatever it goes on to, and a probit
// or a binary logit for its start values or its check of collinearity: the regressors, then y.
// Empty for the other models and forms, which fit other columns or none.
TermList ColumnsOfLeastSquares(Engine& engine, const ModelOptions& options) {
  const VariableOptions& lists = options.variables;
  const RegressionOptions& asked = *options.regression;
  const Algorithm algorithm = options.method.algorithm;
  const bool one_unweighted_equation = lists.lhs.size() == 1 && !lists.rhs.empty() &&
                                       lists.rh2.empty() && !options.weights.variable &&
                                       !options.heterogeneity.random_parameters &&
                                       !options.panel.true_fixed_effects;
  const bool plain_regression = options.code == Regress && !asked.local_frontier && !asked.garch &&
                                algorithm != Algorithm::LeastAbsoluteDeviations &&
                                algorithm != Algorithm::SteepestDescent;
  // A binary outcome is regressed as it is; other outcomes and panels regress other columns.
  const bool binary_choice =
      (options.code == Probit || options.code == Logit) && !options.panel.periods.given();
  if (!one_unweighted_equation || !(plain_regression || binary_choice)) return {};
  if (options.code == Logit && HasOtherOutcomesAtFirst(engine, lists.lhs.front())) return {};
  TermList columns = lists.rhs;
  columns.push_back(lists.lhs.front());
  return columns;
}

// Whether REGRESS fits a GARCH variance, which leaves out the missing values at the ends of the
// series: ;Model=GARCH(p,q) with q above 0. With q = 0 it is least squares on every row.
bool FitsGarchVariance(const ModelOptions& options) {
  if (options.code != Regress || !options.regression->garch) return false;
  const std::string_view orders = *options.regression->garch;
  const size_t comma = orders.find(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view q =
      orders.substr(comma + 1, orders.find_first_of(",)", comma + 1) - comma - 1);
  return q.find_first_not_of("0 ") != std::string_view::npos;
}

void SkipIncompleteObservations(Engine& engine, const ModelOptions& options) {
  constexpr ModelSet kKeepAllRows =
      kDiscreteChoiceModels | kPartialsCommands | ModelSet{Dstat, Minimize, NonlinearSure, Wald};
  // DSTAT;Panel describes each variable on its own rows.
  if (kKeepAllRows.Contains(options.code) || options.descriptive->panel_statistics) return;
  const bool skips = engine.run().skip_missing || options.imputation->action == ImputeAction::Fit;

  const Sample whole = engine.sample();
  const size_t before = whole.size();
  // The fixed-effects estimator leaves such rows out of their groups itself, so that ;Pds still
  // counts the rows of the panel.
  if (skips && !LeavesOutRowsOfItsGroups(options)) {
    DeleteIncompleteObservations(engine, VariablesOfEveryRow(options));
  } else {
    DropRowsBeforeTheirLags(engine, VariablesOfModel(options));
    // These leave out the rows that miss a value themselves, with or without SKIP: the frontiers,
    // the linear panel models, ARMAX at the ends of its series, the fractional response model,
    // the fixed-effects logit of choices (the periods), propensity-score matching, and the
    // commands that count, plot, smooth or tabulate the values of variables.
    constexpr ModelSet kLeaveOutIncompleteRows{
        Frontier,   PanelRegression, PanelTwoStage, Histogram,
        Crosstab,   Frequencies,     Kernel,        NonparametricRegression,
        Alpha,      Classify,        Plot,          ScatterMatrixPlot,
        MatrixPlot, Means,           Tables,        Identify,
        Spectral,   Armax,           Fractional,    FixedEffectsMultinomialLogit,
        Match};
    if (!skips && !kLeaveOutIncompleteRows.Contains(options.code) && !FitsGarchVariance(options) &&
        !LeavesOutRowsOfItsGroups(options) && !LeavesOutIncompleteRowsOfItsIndividuals(options) &&
        !engine.run().IsReplicatePass()) {
      WarnOfMissingValuesTakenAsData(
          engine, CountIncompleteObservations(engine, VariablesOfEveryRow(options),
                                              ColumnsOfLeastSquares(engine, options)));
    }
  }
  const size_t after = engine.sample().size();
  if (after == before || engine.run().IsReplicatePass()) return;
  constexpr size_t kWidth = 63;
  Output& out = engine.out();
  out.WriteOutputLine(" ");
  out.Rule(kWidth);
  out.Line("('Deleted',I7,' observations with missing data. N is now',I7)", before - after, after);
  out.Rule(kWidth);
  if (CountsRowsOfGroups(options) && !PanelInUse(engine, options)) {
    WarnIfGroupsWereCut(engine, options.panel.periods, whole, "SKIP");
  }
}

// The weights of a choice-based sample are ratios of shares, and stay as they are.
void ScaleWeights(Engine& engine, ModelOptions& options) {
  constexpr double kSmallestSum = 1e-6;
  constexpr size_t kFewestObservations = 3;
  WeightOptions& weights = options.weights;
  if (!weights.variable || weights.unscaled || options.covariance.choice_based) return;

  const bool only_describes = ModelSet{Histogram, Dstat}.Contains(options.code);
  // These count a row whose weight is missing among their missing values.
  const bool counts_missing_weights =
      ModelSet{Histogram, Dstat, Frequencies, Crosstab, Means, Tables, Plot}.Contains(options.code);
  const DataAreaState& data = engine.data();
  double sum = 0;
  size_t count = 0;
  for (const double weight : data.Gather(*weights.variable, engine.sample())) {
    if (counts_missing_weights && data.IsMissingValue(weight)) continue;
    if (weight < 0 && !only_describes) Fail(engine, Message::BadWeights);
    if (data.IsMissingValue(weight)) continue;
    sum += weight;
    ++count;
  }
  if (sum < kSmallestSum || count < kFewestObservations) Fail(engine, Message::SampleEmpty);
  weights.scale = static_cast<double>(count) / sum;
}

// The sample may have changed since SETPANEL. Groups that were drawn whole keep their sizes.
void RecountGroups(Engine& engine, const PanelSetup::Variables& panel) {
  if (!engine.sample().drawn_group_sizes().empty()) return;
  engine.data().Scatter(panel.group_size, engine.sample(),
                        GroupSizeOfEachObservation(engine, panel.group));
}

// The program's own variables leave the user the last free columns.
std::optional<VariableId> ResultVariable(Engine& engine, std::string_view name) {
  constexpr size_t kColumnsToSpare = 3;
  DataAreaState& data = engine.data();
  if (!data.Find(name) && !data.HasRoomFor(kColumnsToSpare)) return std::nullopt;
  return FindOrAddVariable(engine, name);
}

void EmptyOverSample(Engine& engine, VariableId variable, const Sample& sample) {
  DataAreaState& data = engine.data();
  const size_t written = data.column(variable).stored().size();
  if (written == 0) return;
  const bool covers_all = sample.is_range() && sample.Contains(0) && sample.size() >= written;
  if (covers_all) return data.Clear(variable);
  data.Fill(variable, sample, data.missing().code);
}

void PrepareMillsRatio(Engine& engine, ModelOptions& options, const std::string& name) {
  if (const std::optional<VariableId> existing = engine.data().Find(name)) {
    const auto uses_it = [&](const Term& term) { return term.Uses(*existing); };
    if (std::ranges::any_of(VariablesOfModel(options), uses_it)) {
      Fail(engine, kBadMillsRatioName.message, kBadMillsRatioName.text);
    }
  }
  options.selection.mills_ratio = GetOrCreateNamedVariable(engine, name);
}

}  // namespace

void CompleteOptions(Engine& engine, ModelOptions& options) {
  if (options.plot->subtitle && !options.output.title) {
    ReportNumberedMessage(engine, Message::SpecificationRefused,
                          ";Subtitle=string without ;Title=string is ignored.");
    options.plot->subtitle.reset();
  }
  const ModelCode given_code = options.code;
  if (options.code == Semiparametric) options.code = Logit;
  if (options.code == Probit && !options.variables.rh2.empty()) {
    options.method.algorithm = Algorithm::Bfgs;
  }
  SettleSimulation(options);
  SettleLocalFrontier(options);

  RequireLists(engine, options);
  if (options.imputation->action == ImputeAction::Fill)
    RequireFillVariables(engine, options.variables);
  if (options.panel.periods.given() && options.covariance.cluster.given() &&
      !(kDiscreteChoiceModels | ModelSet{Tscs}).Contains(options.code)) {
    Fail(engine, Message::PanelClusterConflict,
         "Panel estimators (;PDS=...) do not support ;CLUSTER=....");
  }

  if (const auto panel = PanelInUse(engine, options)) {
    options.panel.periods = {.variable = panel->group_size};
  }
  // LOGIT's sandwich is that of clusters of one observation; a panel's, like the other panel
  // models', sums the scores over each group, whose sandwich it takes.
  CovarianceOptions& covariance = options.covariance;
  if (given_code == Logit && covariance.robust && !covariance.cluster.given() &&
      !options.panel.periods.given()) {
    covariance.cluster.size = 1;
  }
  // ;Robust asks the fixed-effects estimator for its sandwich, clustered by group, as ;Cluster
  // does.
  if (covariance.robust && HandsOverToFixedEffects(options)) covariance.cluster_switch = true;
  SettleCountPanel(options);
  SetAsideMixtureShapes(engine, options);
  SetAsideSimulation(engine, options);
  SetAsideQuadrature(engine, options);
  if (kLinearModels.Contains(options.code)) ChooseLinearEstimator(engine, options);
}

void PrepareSample(Engine& engine, ModelOptions& options, const ParserRequests& requests,
                   const Sample& before_condition) {
  // As on REGRESS, the ;Pds of NLSQ is a number of lags: those of the moments of GMM. So is that
  // of MINIMIZE, MAXIMIZE and NLSURE with instruments, whose criterion has no panel form.
  const bool lags_moments =
      options.verb == NonlinearLeastSquares ||
      (ModelSet{Minimize, NonlinearSure}.Contains(options.code) && !options.variables.rh2.empty());
  if (lags_moments && options.Find("PDS")) {
    options.user_model->moment_lags = std::exchange(options.panel.periods.size, 0);
    options.panel.periods.variable.reset();
    // NLSURE reads its ;Pds as a number of points.
    if (options.code == NonlinearSure) {
      options.user_model->moment_lags = options.simulation.points.value_or(0);
    }
  }
  if (ModelSet{Sort, Impute}.Contains(options.code) || ListsPlottedData(options)) return;
  if (before_condition.size() != engine.sample().size() && CountsRowsOfGroups(options) &&
      !PanelInUse(engine, options) && !engine.run().IsReplicatePass()) {
    WarnIfGroupsWereCut(engine, options.panel.periods, before_condition, "IF[...]");
  }
  SkipIncompleteObservations(engine, options);
  ScaleWeights(engine, options);
  if (const auto panel = PanelInUse(engine, options)) RecountGroups(engine, *panel);

  // These count their groups in other units than rows, or check them with messages of their own.
  constexpr ModelSet kCheckTheirOwn = kDiscreteChoiceModels | ModelSet{FixedEffectsMultinomialLogit,
                                                                       MultivariateProbit,
                                                                       Sure,
                                                                       Tscs,
                                                                       PanelRegression,
                                                                       PanelTwoStage};
  const bool has_groups = !lags_moments;
  if (requests.check_groups && has_groups && !kCheckTheirOwn.Contains(options.code) &&
      !HandsOverToFixedEffects(options)) {
    CheckPanelGroupSizes(engine, options.panel.periods);
  }
}

void PrepareResultVariables(Engine& engine, ModelOptions& options, const ParserRequests& requests,
                            const Sample& current) {
  if (!requests.mills_ratio_name.empty()) {
    PrepareMillsRatio(engine, options, requests.mills_ratio_name);
  }
  if (options.frontier->keep_effects) {
    GetOrCreateNamedVariable(engine, "EFF_SR");
    GetOrCreateNamedVariable(engine, "EFF_LR");
  }
  if (ResultVariable(engine, kEstimationSampleVariable)) {
    MarkSample(engine, kEstimationSampleVariable, Sample());
  }

  constexpr ModelSet kVerbsWithoutLikelihood{Impute, Liml, Function};
  if (kModelsWithoutLikelihood.Contains(options.code) ||
      kVerbsWithoutLikelihood.Contains(options.verb)) {
    return;
  }
  options.log_likelihood_variable = ResultVariable(engine, "LOGL_OBS");
  if (options.log_likelihood_variable) {
    EmptyOverSample(engine, *options.log_likelihood_variable, current);
  }
}

}  // namespace rorode
