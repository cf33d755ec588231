// The selection equation and the regression by maximum likelihood: the selection model, its tobit
// and treatment forms, and the model of movers and stayers.

#include <algorithm>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/limited_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "count_survival/selection/selection_forms.h"
#include "criteria/delta_method.h"
#include "criteria/index_likelihood.h"
#include "estimation/bounded_parameters.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/restricted_start.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Both the report of JointReport and the framed box of the two-regime model print this note, so
// the wording stays the same in the two places.
constexpr char kCensoredNote[] = "LHS is CENSORED. Tobit Model fit by MLE.";

// The one-regime and the two-regime likelihood both take their censoring from here, from the same
// flag that adds the tobit note, so the printed note and the density that was maximized agree.
Censoring CensoringOf(const ModelOptions& options) {
  return options.limited->censored ? Censoring::AtZero : Censoring::None;
}

// A search that began at a correlation of 1 or more in size would meet a zero or negative 1 -
// rho^2. A start of 1.2 therefore becomes 0.9 and one of -0.95 becomes -0.9, while 0.3 is kept.
// Only starting values pass through here; the final estimate may lie beyond 0.9.
double StartingCorrelation(double rho) { return std::clamp(rho, -0.9, 0.9); }

// Restrictions name the coefficients as the table does, those of the probit first.
RestrictedStart Restricted(Engine& engine, StartRules rules, const SelectionProblem& problem,
                           Vector start) {
  // The names must run in the order of the parameters, and the probit is the first block of both
  // layouts. The rules are a copy, so the caller's list of names does not grow.
  rules.named = Joined(problem.rule.equation.regressors, rules.named);
  return ParseParameterRestrictions(engine, rules, std::move(start));
}

// The rule with the jointly estimated probit, for this model's effects and predictions. The held
// equation stays the probit that PROBIT;Hold fitted: it is the first step of the selection models
// after this one, whose corrections take its own covariance.
SelectionRule EstimatedRule(SelectionRule rule, const Fit& fit, const ParameterLayout& layout) {
  // The rule came by value, so this reference changes only the copy that is returned; the
  // problem's own rule keeps the held coefficients.
  HeldSelectionEquation& equation = rule.equation;
  const ParameterRange probit = layout.range(BlockRole::SecondIndex);
  // The joint likelihood fits a probit. The kind must say so even when the equation that gave the
  // starting values was a held logit, or lambda would be computed for the wrong distribution.
  equation.kind = HeldSelectionEquation::Kind::Probit;
  equation.coefficients = ToVector(probit.of(fit.estimates));
  // Coefficients and covariance are cut out by the same range, so they stay in step. The regressor
  // means are left as held, and the indirect effects are taken at them.
  equation.covariance = SubMatrix(fit.covariance, probit.first, probit.count);
  return rule;
}

// Where a regime's regression, sigma and rho stand.
struct RegimeBlocks {
  // Positions in the full parameter vector, not within a block, so that they index the estimates
  // and the covariance directly.
  ParameterRange regression;
  size_t sigma = 0;
  size_t rho = 0;
};

// The coefficients of the index and, after them, that of a treatment, which the table shows apart.
ParameterRange RegressionRange(const ParameterLayout& layout) {
  // The two ranges can be joined only because JointSelectionLayout puts the treatment's block
  // right after the index. With the index at positions 2 and 3 and the treatment at 4, the result
  // starts at 2 and counts 3, which matches the columns of x. Without a treatment it is the index
  // alone.
  const ParameterRange index = layout.range(BlockRole::Index);
  const std::optional<ParameterRange> treatment = layout.find(BlockRole::Endogenous);
  return {index.first, treatment ? treatment->end() - index.first : index.count};
}

// Regime 1's, or that of the only regime.
RegimeBlocks RegimeOne(const ParameterLayout& layout) {
  // Works for both layouts because the two-regime layout gives regime 1 the plain roles and regime
  // 0 the second and third ones.
  return {.regression = RegressionRange(layout),
          .sigma = layout.range(BlockRole::Scale).first,
          .rho = layout.range(BlockRole::Correlation).first};
}

// b and sigma rho, as CorrectedLayout places them.
CorrectedRegression RegressionOf(const Fit& fit, const RegimeBlocks& regime) {
  // In E[y|z] = x'b + c lambda the coefficient c is sigma rho, so a joint fit can be used wherever
  // a two-step regression is expected. With sigma 2 and rho 0.5, c is 1. The delta method carries
  // the covariance of sigma and rho over to c and its covariances with b.
  DerivedEstimates derived = DeltaMethod(
      [&](VectorView all) {
        return Concatenate(regime.regression.of(all), {{all[regime.sigma] * all[regime.rho]}});
      },
      fit.estimates, fit.covariance);
  return {std::move(derived.values), std::move(derived.covariance)};
}

// The parameters are g, b, sigma and rho: of regime 1 if there are two. Selection on z = 0 is
// stored as selection on 1 - z, for which g and rho change their signs.
FittedModel Stored(const ModelOptions& options, const SelectionProblem& problem, const Fit& fit,
                   const ParameterLayout& layout) {
  const ParameterRange probit = layout.range(BlockRole::SecondIndex);
  const RegimeBlocks regime = RegimeOne(layout);
  // P(z = 0) is Phi(-v'g), so g = 0.4 and rho = -0.3 are stored as -0.4 and 0.3, and
  // SelectionPredictions can treat each stored selection model as observed at 1. The regression
  // and sigma do not depend on the direction and keep their values.
  const double sign = problem.rule.observed == ObservedWhen::Zero ? -1 : 1;
  const Fit stored = Reparameterized(fit, [&](VectorView all) {
    return Concatenate(Concatenate(sign * probit.of(all), regime.regression.of(all)),
                       {{all[regime.sigma], sign * all[regime.rho]}});
  });
  // The order of the two indexes follows the parameters: the probit's regressors first, then the
  // regression's. SelectionPredictions reads them in that order, and takes the ancillary value 1
  // to mean uncensored; with 0 it offers no predictions.
  return {.parameters = stored.estimates,
          .covariance = stored.covariance,
          .record = {.kind = problem.is_treatment ? PredictionKind::LinearTreatment
                                                  : PredictionKind::MaximumLikelihoodSelection,
                     .index = problem.rule.equation.regressors,
                     .second_index = problem.regressors,
                     .outcome = options.variables.lhs.front(),
                     .second_outcome = problem.rule.equation.dependent,
                     .ancillary = {options.limited->censored ? 0.0 : 1.0}}};
}

// The probit block of both layouts comes from here, with the role SecondIndex by which the rest of
// the code finds g.
ParameterBlock ProbitBlock(const SelectionProblem& problem) {
  const std::string heading = problem.is_treatment ? "Treatment Participation Equation for "
                                                   : "Selection (probit) equation for ";
  return Coefficients(heading + problem.z.name(), problem.v, "A", BlockRole::SecondIndex);
}

}  // namespace

// The order of the blocks is that of the parameters: g, b, the treatment's coefficient if there is
// one, sigma, rho. Code that joins the regression's blocks, or takes all that follows the probit,
// relies on it.
ParameterLayout JointSelectionLayout(const SelectionProblem& problem) {
  const SeriesList& x = problem.sample.x;
  const ObservedWhen observed = problem.rule.observed;
  const std::string regime = observed == ObservedWhen::Zero ? "0" : "1";
  const bool always = observed == ObservedWhen::Always;
  // Selection on z = 0 gives SIGMA(0) and RHO(0,2), selection on 1 gives SIGMA(1) and RHO(1,2),
  // and a y that is observed everywhere gets the names without a regime.
  const ParameterName sigma{always ? "Sigma(e)" : "SIGMA(" + regime + ")", "SIGMA"};
  const ParameterBlock rho{
      "", {{always ? "Rho(e,u)" : "RHO(" + regime + ",2)", "R12"}}, BlockRole::Correlation};
  if (!problem.is_treatment) {
    return {ProbitBlock(problem),
            Coefficients("Corrected regression, Regime 1", x, "B", BlockRole::Index),
            {"", {sigma}, BlockRole::Scale},
            rho};
  }
  // The last column of x is taken as the treatment, so x must not be empty and its caller must
  // have placed the treatment there. The other columns form the main regression.
  return {
      ProbitBlock(problem),
      Coefficients("Treatment Effects Main Regression Equation", SeriesList(x.begin(), x.end() - 1),
                   "B", BlockRole::Index),
      Coefficients("Endogenous Treatment Dummy Variable", {x.back()}, "B", BlockRole::Endogenous),
      {"Bivariate Normal Distribution of Latent Effects", {sigma}, BlockRole::Scale},
      rho};
}

namespace {

// The probit, the two regressions, and the sigma and rho of regime 0, then those of regime 1.
ParameterLayout TwoRegimeLayout(const SelectionProblem& problem) {
  const EstimationSample& sample = problem.sample;
  // Regime 1 reads its regressors from x and regime 0 from z, which here is a second list of
  // regressors and not a set of instruments.
  return {ProbitBlock(problem),
          Coefficients("Corrected regression, Regime 1", sample.x, "B1", BlockRole::Index),
          Coefficients("Corrected regression, Regime 0", sample.z, "B0", BlockRole::ThirdIndex),
          {"Variance parameters", {{"SIGMA(0)", "SIGMA0"}}, BlockRole::SecondScale},
          {"", {{"RHO(0,u)", "RHO02"}}, BlockRole::SecondCorrelation},
          {"", {{"SIGMA(1)", "SIGMA1"}}, BlockRole::Scale},
          {"", {{"RHO(1,u)", "RHO12"}}, BlockRole::Correlation}};
}

// What the models with one regime and with two have in common: sigma and rho are those of regime 1.
ModelReport JointReport(Engine& engine, const ModelOptions& options,
                        const SelectionProblem& problem, const Fit& fit,
                        const ParameterLayout& layout, std::vector<std::string> notes,
                        bool is_step = false) {
  // The sigma and rho found here serve as the report's s and rho and as the figures printed with
  // the log likelihood; the two-regime caller adds those of regime 0 itself.
  const RegimeBlocks regime = RegimeOne(layout);
  if (options.limited->censored) notes.push_back(kCensoredNote);
  ModelReport report =
      LikelihoodReport(engine, options, problem.sample, fit,
                       {.title = problem.is_treatment ? "ML Estimates of Treatment Effects Model"
                                                      : "ML Estimates of Selection Model",
                        .notes = std::move(notes),
                        .is_preliminary = is_step});
  report.table.layout = layout;
  report.scalars.s = fit.estimates[regime.sigma];
  report.scalars.rho = fit.estimates[regime.rho];
  report.short_name = "SelectML";
  report.statistics = {
      {"Log-L", fit.log_likelihood}, {"Sigma", report.scalars.s}, {"Rho", report.scalars.rho}};
  // The prefix tells a coefficient of the regression from that of the same variable in the probit.
  // At most seven characters of the label follow it, so the label EDUCATION gives mEDUCATI. In the
  // two-regime model only the rows of regime 1 are renamed.
  for (size_t j = 0; j < problem.sample.x.size(); ++j) {
    report.kept_row_names[regime.regression.first + j] =
        "m" + RowLabel(engine, problem.sample.x[j].name()).substr(0, 7);
  }
  report.fitted = Stored(options, problem, fit, layout);
  return report;
}

// The probit's from the rule, and the rest from ;Start, whose list is b1, sigma1, rho1, b0, sigma0,
// rho0.
Vector TwoRegimeStart(Engine& engine, const ModelOptions& options, const SelectionProblem& problem,
                      const ParameterLayout& layout) {
  using enum BlockRole;
  // A layout in the order of the list, made of the same blocks as the parameters, lets
  // PlacedByRole move each value to its place by role. The probit is left out, since the user does
  // not give it.
  const ParameterLayout listed{layout.block(Index),       layout.block(Scale),
                               layout.block(Correlation), layout.block(ThirdIndex),
                               layout.block(SecondScale), layout.block(SecondCorrelation)};
  const Vector list = ReadGivenStart(engine, options.parameters);
  // The count has to match exactly, as a short or long list would shift values between blocks.
  // With two regressors in each regime it is 2 + 1 + 1 + 2 + 1 + 1 = 8.
  if (list.size() != listed.size()) Fail(engine, Message::BadValueList);
  Vector start = PlacedByRole(layout, listed, list);
  std::ranges::copy(problem.rule.equation.coefficients,
                    start.begin() + layout.range(SecondIndex).first);
  // The user's correlations are limited only after they stand in their places, because their
  // positions are known by role in the full layout.
  for (const BlockRole role : {Correlation, SecondCorrelation}) {
    double& rho = start[layout.range(role).first];
    rho = StartingCorrelation(rho);
  }
  return start;
}

void AnnounceTwoRegimes(Engine& engine, const ModelOptions& options,
                        const SelectionProblem& problem, std::string_view note) {
  // Replicate passes estimate the same model again and would repeat the box each time.
  if (engine.run().IsReplicatePass()) return;
  ReportLines box = ReportLines::StartFramedBox(0, 50);
  box.AddText("Sample Selection Model");
  box.AddText(problem.Description());
  box.AddText(note);
  if (options.limited->censored) box.AddText(kCensoredNote);
  box.AddBoxRule();
  engine.out().WriteResultsPageHeader();
  engine.out().FlushReportLines(box);
}

}  // namespace

// Starts from the held probit and the two-step regression, maximizes over all parameters at once,
// then reports. The returned fit keeps the order g, b, sigma, rho, so a caller that uses it as a
// start must read it by JointSelectionLayout. With is_step the fit is only shown and kept as a
// step.
Fit EstimateJointSelection(Engine& engine, const ModelOptions& options, const FitRequest& request,
                           const SelectionProblem& problem, const TwoStepFit& two_step,
                           bool is_step) {
  // The homoscedastic model that starts another has a longer search than other steps.
  constexpr size_t kHomoscedasticIterations = 100;
  const EstimationSample& sample = problem.sample;
  const ParameterLayout layout = JointSelectionLayout(problem);
  const size_t sigma = layout.range(BlockRole::Scale).first;
  const size_t rho = layout.range(BlockRole::Correlation).first;
  CheckModelSize(engine, layout.size());
  // The probit's, and the two steps' regression with their sigma and rho.
  const double scale[] = {two_step.scalars.s};
  // A correlation given by the user goes before the two-step one, and either is limited before the
  // search.
  const double correlation[] = {
      StartingCorrelation(options.limited->rho.value_or(two_step.scalars.rho))};
  Vector start = PlacedByRole(layout, {{BlockRole::SecondIndex, problem.rule.equation.coefficients},
                                       {BlockRole::Scale, scale},
                                       {BlockRole::Correlation, correlation}});
  const ParameterRange coefficients = RegressionRange(layout);
  // The two steps keep the treatment's coefficient inside b, while here it has a block of its own,
  // so b is copied across both blocks in one piece rather than by role. The coefficient of lambda
  // is left behind: sigma and rho already imply it.
  std::ranges::copy(
      CorrectedLayout(sample.x).range(BlockRole::Index).of(two_step.regression.estimates),
      start.begin() + static_cast<std::ptrdiff_t>(coefficients.first));
  const IndexLikelihood likelihood(
      sample, SelectionDensity({problem.z, problem.rule.observed, problem.v}, sample.y(), sample.x,
                               {}, CensoringOf(options)));
  FitRequest command = request;
  // Only the regression's names are set here, since Restricted puts those of the probit in front.
  // It must come before OnTheWay, which derives the step's request from this one.
  command.start.named = problem.regressors;
  const FitRequest asked = is_step ? command.OnTheWay(kHomoscedasticIterations) : command;
  const Fit fit = FitWithinBounds(engine, asked, sample, likelihood,
                                  Restricted(engine, asked.start, problem, start),
                                  {.scales = {sigma}, .correlations = {rho}});

  ModelReport report = JointReport(engine, options, problem, fit, layout, {}, is_step);
  report.scalars.sy = two_step.scalars.sy;
  report.scalars.ybar = two_step.scalars.ybar;
  report.scalars.nreg = two_step.scalars.nreg;
  report.scalars.lmda = {problem.sigma_name(), report.scalars.s};
  report.scalars.theta = {"VARRHO", fit.covariance(rho, rho)};
  // The probit is the first block, so what follows its end is b, sigma and rho, stored as one
  // column.
  report.third_matrix = {
      problem.matrix_name(),
      Matrix::Column(
          VectorView(fit.estimates).subspan(layout.range(BlockRole::SecondIndex).end()))};
  // A step stops before the effects and predictions, which belong to the model that is reported in
  // the end.
  if (is_step) {
    ShowAndKeepStep(engine, options, report);
    return fit;
  }
  ReportAndStore(engine, options, report);

  // Effects and predictions use the jointly estimated g, with the regression turned into b and c,
  // so both equations come from the same fit.
  const SelectionRule rule = EstimatedRule(problem.rule, fit, layout);
  const CorrectedRegression regression = RegressionOf(fit, RegimeOne(layout));
  // The treatment is observed everywhere: there is no selection whose effects to show.
  if (!problem.is_treatment) ReportSelectionEffects(engine, options, rule, sample, regression);
  ListSelectionPredictions(engine, options, problem, rule, regression.estimates);
  return fit;
}

// Fits the regressions for z = 1 and z = 0 together with the probit that sorts the observations
// between them. Each regime has its own sigma and its own correlation with the probit's error. The
// starting values must come from the user, as no two-step fit precedes this one.
void EstimateTwoRegimeModel(Engine& engine, const ModelOptions& options, const FitRequest& request,
                            const SelectionProblem& problem) {
  const EstimationSample& sample = problem.sample;
  const std::string note = "MOVER/STAYER model (MLE). LHS= " + sample.y().name();
  AnnounceTwoRegimes(engine, options, problem, note);
  const ParameterLayout layout = TwoRegimeLayout(problem);
  const RegimeBlocks one = RegimeOne(layout);
  // Regime 0 has no treatment block to join on, so its regression is the plain range of its role.
  const RegimeBlocks zero{.regression = layout.range(BlockRole::ThirdIndex),
                          .sigma = layout.range(BlockRole::SecondScale).first,
                          .rho = layout.range(BlockRole::SecondCorrelation).first};
  CheckModelSize(engine, layout.size());

  const IndexLikelihood likelihood(
      sample,
      TwoRegimeDensity(problem.z, problem.v, sample.y(), sample.x, sample.z, CensoringOf(options)));
  // TwoRegimeStart reads ;Start by rules of its own.
  StartRules without_start = request.start;
  without_start.values.reset();
  const Fit fit = FitWithinBounds(
      engine, request, sample, likelihood,
      Restricted(engine, without_start, problem, TwoRegimeStart(engine, options, problem, layout)),
      {.scales = {zero.sigma, one.sigma}, .correlations = {zero.rho, one.rho}});

  ModelReport report = JointReport(engine, options, problem, fit, layout, {note});
  // The scalars s and rho already hold regime 1, so those of regime 0 are kept in the two slots
  // that carry a name of their own.
  report.scalars.lmda = {"SIGMA0", fit.estimates[zero.sigma]};
  report.scalars.theta = {"RHO0U", fit.estimates[zero.rho]};
  ReportAndStore(engine, options, report);
  // Each regime passes its own b and c. The list then uses regime 0 for the observations whose z
  // does not count as one.
  ListSelectionPredictions(engine, options, problem, EstimatedRule(problem.rule, fit, layout),
                           RegressionOf(fit, one).estimates, RegressionOf(fit, zero).estimates);
}

}  // namespace rorode
