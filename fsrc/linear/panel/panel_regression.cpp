/*
 * Takes a panel command from its first checks to the estimator that serves it. One form is picked
 * from the options, the options are settled for that form, and the panel is gathered after that,
 * so that the sample follows the settled variable lists. Forms with an estimator of their own are
 * handed on at once. The effects form, if it has regressors left, runs through a class that
 * computes the group moments in its constructor and shares them among the pooled, fixed-effects
 * and random-effects fits, where the earlier fits supply the sums of squares and variances that
 * the later steps need.
 */
#include "linear/panel/panel_regression.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/descriptive_options.h"
#include "common/options/regression_options.h"
#include "common/output.h"
#include "common/scalar_table.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "linear/panel/analysis_of_variance.h"
#include "linear/panel/dynamic_panel.h"
#include "linear/panel/fixed_effects_report.h"
#include "linear/panel/hausman_taylor.h"
#include "linear/panel/panel_report.h"
#include "linear/panel/panel_two_stage.h"
#include "linear/panel/random_coefficients.h"
#include "linear/panel/random_effects.h"
#include "linear/panel/random_effects_mle.h"

namespace rorode {
namespace {

constexpr size_t kMostRegressors = 100;
constexpr size_t kMostRandomCoefficients = 150;
constexpr int kFittedValuesOnlyLevel = 5;

enum class Form { Effects, TwoStage, Dynamic, HausmanTaylor, RandomCoefficients };

// The order of the tests is the order of precedence: a two-stage command stays one even if random
// coefficients are asked for, and those win over a dynamic panel. Hausman-Taylor blocks count only
// with random effects and without maximum likelihood; otherwise the command falls to Effects and
// the blocks are not read.
Form FormOf(const ModelOptions& options) {
  if (options.code == ModelCode::PanelTwoStage) return Form::TwoStage;
  if (options.regression->random_coefficients) return Form::RandomCoefficients;
  if (options.regression->dynamic_panel) return Form::Dynamic;
  const bool has_blocks = options.regression->hausman_taylor && options.panel.random_effects &&
                          !options.method.maximum_likelihood;
  return has_blocks ? Form::HausmanTaylor : Form::Effects;
}

// Takes both the exact output level and a request to keep fitted values; a higher level does not
// count.
bool WantsFittedValuesOnly(const ModelOptions& options) {
  return options.settings.technical_output == kFittedValuesOnlyLevel && options.predictions.fitted;
}

// ;AR1 without ;Rho= takes the scalar RHO, which an earlier panel regression has left.
void SettleAutocorrelation(Engine& engine, ModelOptions& options, bool allowed) {
  RegressionOptions& asked = *options.regression;
  // After this call rho holds a value only if the AR(1) correction is really made, so a ;Rho=
  // given without ;AR1 is dropped here.
  if (!asked.ar1 || !allowed) return asked.rho.reset();
  asked.rho = asked.rho.value_or(engine.scalars()[scalar::kRho]);
  // Tests the settled value, so a scalar left by an earlier command is held to the same range as a
  // typed one. Exactly 1 or -1 fails too.
  if (std::abs(*asked.rho) >= 1) Fail(engine, Message::CorrelationOutOfRange);
  if (options.panel.period_variable) Fail(engine, Message::AutocorrelationNotWithTwoWay);
}

// The effects stand for ONE, which leaves the list; no_constant then tells whether the
// random-effects model does without it.
void SettleEffectsModel(Engine& engine, ModelOptions& options) {
  RegressionOptions& asked = *options.regression;
  VariableOptions& variables = options.variables;
  // Takes out each ONE, however often it is listed; the count of those erased tells whether there
  // was one.
  const bool lists_one = std::erase_if(variables.rhs, [](const Term& x) { return x.is_one(); }) > 0;
  asked.no_constant |= !lists_one;
  // Must come before the next line, which reads white: lags alone, together with a request to show
  // least squares, are then enough to stop at the pooled regression.
  asked.white |= asked.panel_lags > 0;
  asked.pooled_only |= options.output.show_least_squares && asked.white;
  if (lists_one && !variables.rh2.empty()) Fail(engine, Message::PanelInstrumentsWithConstant);
  // Reads random_effects before the line below may clear it. Group means switch the robust
  // covariance on, and random effects switch it off whatever else was asked.
  options.covariance.robust =
      (options.covariance.robust || asked.group_means) && !options.panel.random_effects;
  // Instruments turn a random-effects request into a fixed-effects one.
  if (!variables.rh2.empty()) options.panel.random_effects = false;
  if (WantsFittedValuesOnly(options)) options.predictions.residuals.reset();
}

// The regressors of ;Rh2= have slopes that do not vary over groups. They go last, where the model
// expects them, and stay in ;Rh2 to be known.
void SettleRandomCoefficients(Engine& engine, ModelOptions& options) {
  TermList& rhs = options.variables.rhs;
  const TermList& nonrandom = options.variables.rh2;
  // With x1, x2, x3 on the right and x2 in ;Rh2, the list becomes x1, x3, x2. Erasing first keeps
  // a regressor named in both lists from entering twice, which would make the columns collinear.
  std::erase_if(rhs,
                [&](const Term& x) { return std::ranges::find(nonrandom, x) != nonrandom.end(); });
  rhs.insert(rhs.end(), nonrandom.begin(), nonrandom.end());
  if (options.method.algorithm == Algorithm::CochraneOrcutt) {
    options.regression->group_variances = GroupVariances::Common;
  }
  if (options.weights.variable) WarnNotApplied(engine, ";Wts");
  if (options.panel.period_variable) WarnNotApplied(engine, ";Period");
  // Cleared after the warning above, which needs to see it, and before the panel is gathered.
  options.panel.period_variable.reset();
  options.covariance.robust = false;
}

// The options, less those that the form or others of them rule out.
ModelOptions Settled(Engine& engine, ModelOptions options, Form form) {
  VariableOptions& variables = options.variables;
  // The entry point has refused an empty list, so this can only drop the names after the first.
  variables.lhs.resize(1);
  // Rebuilds the covariance options from two fields; the others go back to their defaults.
  options.covariance = {.robust = options.covariance.robust,
                        .hc_variant = options.covariance.hc_variant};
  // Two-stage and maximum likelihood lose both the periods and AR(1). The dynamic and
  // random-coefficients forms lose AR(1) as well, which leaves it to Effects without maximum
  // likelihood and to Hausman-Taylor.
  const bool is_plain = form == Form::TwoStage || options.method.maximum_likelihood;
  if (is_plain) options.panel.period_variable.reset();
  SettleAutocorrelation(engine, options,
                        !is_plain && form != Form::Dynamic && form != Form::RandomCoefficients);
  if (form == Form::Effects) {
    SettleEffectsModel(engine, options);
  } else if (form == Form::RandomCoefficients) {
    SettleRandomCoefficients(engine, options);
  } else if (form != Form::TwoStage) {
    // Reached by the dynamic and the Hausman-Taylor forms.
    variables.rh2.clear();
  } else if (variables.lhs.front().is_one()) {
    Fail(engine, Message::PanelTwoStageConstantDependent,
         "Panel 2sls, the LHS variable cannot be ONE.");
  }
  // Random coefficients have already joined ;Rh2 to the regressors, so counting that list again
  // would count it twice. For two-stage, 60 regressors and 50 instruments make 110 and exceed the
  // limit of 100.
  const size_t instruments = form == Form::TwoStage ? variables.rh2.size() : 0;
  CheckModelSize(engine, variables.rhs.size() + instruments,
                 form == Form::RandomCoefficients ? kMostRandomCoefficients : kMostRegressors);
  return options;
}

// Nothing is estimated, so the exit code is set here by hand; the counts come from the declared
// groups, before any sample is gathered.
void ReportGroupsOnly(Engine& engine, const DeclaredGroups& groups) {
  constexpr std::string_view kCount = "('| ',A32,I9,9X,'|')";
  constexpr std::string_view kName = "('| ',A26,7X,A8,9X,'|')";
  ReportLines box;
  box.AddLine("(53('='))");
  box.AddText("| No variables specified. Stratification and count  |");
  box.AddLine(kCount, "variables were created. Ngroup =", groups.layout.size());
  box.AddLine(kCount, "Full sample with missing data  =", groups.layout.observation_count());
  box.AddLine(kName, "Stratification variable is", groups.identifier);
  box.AddLine(kName, "Count variable for N(i) is", groups.counter);
  box.AddLine("(53('='))");
  engine.out().FlushReportLines(box);
  SetExitCode(engine, ExitStatus::Converged);
}

// From the pooled regression to the effects that were asked for. Each model is shown, and the last
// is kept.
class EffectsCommand {
 public:
  // Keeps references to the task and its options, which have to outlive the object. Estimate holds
  // them on its stack and calls Run at once.
  explicit EffectsCommand(const PanelTask& task)
      : task_(task),
        engine_(task.engine),
        options_(task.options),
        moments_(RegressionMoments(task.panel.sample)),
        is_two_way_(!task.panel.periods.empty()) {}

  void Run() const {
    const RegressionOptions& asked = *options_.regression;
    if (moments_.weights.size() < 2) Fail(engine_, Message::PanelHasOneGroup);
    if (WantsFittedValuesOnly(options_)) return KeepFittedValuesOnly();
    // The columns of means include y, so three regressors and y make four, and the command needs
    // at least five groups.
    if (asked.group_means && moments_.weights.size() <= moments_.means.size()) {
      Fail(engine_, Message::PanelMeansTooFewGroups,
           "Insufficient degrees of freedom for means regr.");
    }
    // The regression on group means is reported only under random effects. Without them the same
    // request ends below with the pooled regression, whose covariance Settled has made robust.
    if (asked.group_means && options_.panel.random_effects) {
      return ConcludeAndPredict(task_, DescribeGroupMeans(task_, moments_));
    }
    const PooledRegression pooled = FitPooled(task_, moments_);
    if (asked.pooled_only || asked.group_means) {
      return ConcludeAndPredict(task_, DescribePooled(task_, moments_, pooled));
    }
    ShowPooledBox(pooled);
    options_.panel.random_effects ? RunRandomEffects(pooled) : RunFixedEffects(pooled);
  }

 private:
  void ShowBox(const ModelReport& report) const {
    engine_.out().FlushReportLines(report.box);
    engine_.out().FlushReportLines(report.below_box);
  }

  // It has no table, and so no use for a robust covariance.
  void ShowPooledBox(const PooledRegression& pooled) const {
    // Works on a copy, since the options are shared with the models still to come, which may want
    // the robust covariance.
    ModelOptions plain = options_;
    plain.covariance.robust = plain.regression->white = false;
    ShowBox(DescribePooled({engine_, plain, task_.panel}, moments_, pooled));
  }

  // The notice is written before Silence, whose guard then lasts to the end of the method. The
  // sweep is one-way even if the panel has periods.
  void KeepFittedValuesOnly() const {
    engine_.out().WriteOutputLine("Command requests fitted values only. Output is suppressed");
    const auto quiet = engine_.out().Silence();
    ListFixedEffectsPredictions(task_, FitFixedEffects(task_, moments_, Sweep::OneWay(moments_)));
    engine_.out().trace().Line("(A)", "Estimated Var[u] using ai as ui");
    SetExitCode(engine_, ExitStatus::Converged);
  }

  // Fits, shows and returns one fixed-effects model. Only the last of the command is stored; an
  // earlier one is just printed. The caller tests and predicts from the fit returned, which is the
  // restricted one if restrictions were imposed.
  FixedEffects ShowFixedEffects(const Sweep& sweep, bool is_last) const {
    FixedEffects fit = FitFixedEffects(task_, moments_, sweep);
    if (options_.parameters.test && options_.parameters.impose_test) {
      // Shows the box of the unrestricted fit before that fit is replaced, as its sum of squares
      // is gone afterwards.
      ShowBox(DescribeFixedEffects(task_, moments_, fit));
      fit = Restrict(
          task_, sweep, fit,
          ParseRestrictions(engine_, *options_.parameters.test, NamesOf(task_.panel.sample.x)));
    }
    const ModelReport report = DescribeFixedEffects(task_, moments_, fit);
    is_last ? ReportAndStore(engine_, options_, report) : PrintResults(engine_, options_, report);
    ListEffects(task_, moments_, sweep, fit);
    return fit;
  }

  // The one-way model is fitted even when a two-way one follows, because the second round of tests
  // sets the two against each other. Predictions are listed once, from the last model.
  void RunFixedEffects(const PooledRegression& pooled) const {
    const FixedEffects one_way = ShowFixedEffects(Sweep::OneWay(moments_), !is_two_way_);
    PrintEffectTests(task_, moments_, pooled.fit.sum_of_squares, one_way);
    if (!is_two_way_) return ListFixedEffectsPredictions(task_, one_way);

    const TwoWayLayout layout(task_.panel, moments_.weights, engine_.run());
    const FixedEffects two_way = ShowFixedEffects(Sweep::TwoWay(task_.panel, layout), true);
    PrintEffectTests(task_, moments_, pooled.fit.sum_of_squares, one_way, &two_way);
    ListFixedEffectsPredictions(task_, two_way);
  }

  // The within fit comes first because its variance, set against that of the pooled fit, gives the
  // components for the generalized least squares. Its box is shown for comparison, and its scalars
  // go into the random-effects report.
  void RunRandomEffects(const PooledRegression& pooled) const {
    const FixedEffects within = FitFixedEffects(task_, moments_, Sweep::OneWay(moments_));
    const ModelReport fixed = DescribeFixedEffects(task_, moments_, within);
    ShowBox(fixed);
    const VarianceComponents components = OneWayComponents(task_, moments_, pooled, within);
    const RandomEffects fit =
        FitRandomEffects(task_, moments_, components, GroupwiseVariances(task_, moments_, within));
    ModelReport report =
        DescribeRandomEffects(task_, fit, within, fixed.scalars, pooled.tests.breusch_pagan);
    if (!is_two_way_ && !options_.method.maximum_likelihood) {
      return ConcludeAndPredict(task_, std::move(report));
    }
    // Another model follows, so this one is printed but not stored. Settled drops ;Period under
    // maximum likelihood, so the two-way branch does not displace a request for it.
    PrintResults(engine_, options_, report);
    if (is_two_way_) return RunTwoWayRandomEffects(pooled, components.source);
    EstimateRandomEffectsByMl(task_, fit.coefficients, components);
  }

  // The box names the method of the one-way components, from which the two-way ones set out.
  void RunTwoWayRandomEffects(const PooledRegression& pooled,
                              VarianceComponents::Source one_way_source) const {
    const TwoWayLayout layout(task_.panel, moments_.weights, engine_.run());
    const Sweep sweep = Sweep::TwoWay(task_.panel, layout);
    const FixedEffects within = FitFixedEffects(task_, moments_, sweep);
    const ModelReport fixed = DescribeFixedEffects(task_, moments_, within);
    ShowBox(fixed);
    ListEffects(task_, moments_, sweep, within);
    VarianceComponents components = TwoWayComponents(task_, moments_, pooled, within);
    // Components that were given keep that label; the others take the label of the one-way step.
    if (components.source != VarianceComponents::Source::Given) components.source = one_way_source;
    const RandomEffects fit = FitTwoWayRandomEffects(task_, moments_, layout, components);
    ConcludeAndPredict(task_,
                       DescribeRandomEffects(task_, fit, within, fixed.scalars, std::nullopt));
  }

  const PanelTask& task_;
  Engine& engine_;
  const ModelOptions& options_;
  GroupMoments moments_;
  bool is_two_way_;
};

// The groups come by value because they are moved into the panel; the report of groups alone has
// to read them before that.
void Estimate(Engine& engine, const ModelOptions& given, DeclaredGroups groups) {
  const Form form = FormOf(given);
  const ModelOptions options = Settled(engine, given, form);
  const VariableOptions& variables = options.variables;
  // The effects form has lost its ONE by now. So with ONE on both sides only the groups are
  // reported, while y on ONE goes on to the analysis of variance below.
  if (variables.rhs.empty() && variables.lhs.front().is_one())
    return ReportGroupsOnly(engine, groups);

  std::optional<HausmanTaylorModel> blocks;
  if (form == Form::HausmanTaylor) blocks = ReadHausmanTaylor(engine, options);
  const Panel panel = GatherPanel(engine, options, std::move(groups));
  const PanelTask task{engine, options, panel};
  if (form == Form::TwoStage) return EstimatePanelInstrumentalVariables(task);
  if (form == Form::RandomCoefficients) return EstimateRandomCoefficients(task);
  if (form == Form::Dynamic) return EstimateDynamicPanelGmm(task);
  if (blocks) return EstimateHausmanTaylor(task, *blocks);
  if (variables.rhs.empty()) return AnalyseVarianceOfPanel(task);
  EffectsCommand(task).Run();
}

}  // namespace

void EstimatePanelRegression(Engine& engine, const ModelOptions& options) {
  const auto estimate = [&] {
    if (options.variables.lhs.empty()) Fail(engine, Message::LhsRequired);
    if (options.variables.rhs.empty()) Fail(engine, Message::RhsRequired);
    if (options.method.algorithm == Algorithm::LeastAbsoluteDeviations) {
      WarnNotApplied(engine, ";Alg=LAD");
    }
    if (options.regression->garch) WarnNotApplied(engine, ";Model=GARCH");
    // The residual plot belongs to the regression without effects.
    if (options.regression->residual_plot) WarnNotApplied(engine, ";Plot");
    // Comes after the checks on both lists, so a command that lacks one of them declares no
    // groups. The groups are declared once and serve every variable of the loop below.
    DeclaredGroups groups = DeclareGroups(engine, options);
    if (!options.descriptive->panel_statistics) return Estimate(engine, options, std::move(groups));

    // DSTAT;Panel describes each variable of its list, each as a model of its own.
    for (const Term& variable : options.variables.lhs) {
      // A fresh copy for each variable, so that nothing settled for one carries over. The groups
      // are copied too, since Estimate moves its argument away.
      ModelOptions one = options;
      one.variables.lhs = {variable};
      FailingBeforeResultsWith(engine, ExitStatus::BadStartValues,
                               [&] { Estimate(engine, one, groups); });
    }
  };
  // DSTAT keeps the model before it in force.
  options.descriptive->panel_statistics
      ? TellingFailureWith(engine, ExitStatus::BadStartValues, estimate)
      : FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, estimate);
}

}  // namespace rorode
