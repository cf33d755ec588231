// The road of every stochastic frontier: the hand-offs, least squares and the test of the skewness
// of its residuals, the fit of the form, its report, and the inefficiency of each unit.

#include "count_survival/frontier/frontier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "common/command.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/frontier_options.h"
#include "common/options/mixture_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "count_survival/frontier/frontier_forms.h"
#include "count_survival/frontier/inefficiency.h"
#include "count_survival/frontier/latent_class_frontier.h"
#include "count_survival/frontier/special_frontiers.h"
#include "criteria/group_layout.h"
#include "criteria/index_prediction.h"
#include "estimation/gather_sample.h"
#include "estimation/held_equation.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/partial_effects.h"
#include "estimation/results/predictions.h"
#include "estimation/starting_regression.h"
#include "format/format.h"
#include "likelihoods/frontier/panel_frontier_likelihoods.h"
#include "linear/smoothing/lowess.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/distributions.h"
#include "statistics/envelopment/data_envelopment.h"

namespace rorode {
namespace {

// Runs one frontier command from its options to its printed and stored results. EstimateFrontier
// first refuses or hands over the requests that other estimators take. It then builds one
// FrontierProblem, which holds the sample, the specification and the least squares stage that
// later steps share. Least squares comes before any likelihood: its moments give the test against
// no inefficiency and the fallback start of the exponential panel form. The chosen fit returns a
// FrontierResult, which FrontierReport turns into a table and a record of the model.
// FrontierPredictions rebuilds the densities from such a record, so both must agree on the order
// of parameters and lists.
constexpr size_t kPooledIterations = 50;
// More degrees of freedom than this are treated as 40, so a model with 45 restrictions is shown
// the critical values of 40.
constexpr size_t kMostKoddePalmRows = 40;

// Callers rely on this not returning: the code after a refusal assumes that the refused case is
// gone.
[[noreturn]] void Refuse(Engine& engine, std::string_view text) {
  Fail(engine, Message::FrontierOptionRefused, text);
}

// ---- Hand-offs and the checks that come before any estimation.

void CheckPairwiseDifferences(Engine& engine, const ModelOptions& options) {
  // These checks run before the hand-over to random parameters, so a pairwise request with random
  // coefficients is refused here rather than fitted by another estimator.
  if (options.model.code != 0) Refuse(engine, "PDE estimator is only for half normal model");
  if (options.covariance.cluster.given() || options.covariance.cluster_switch) {
    Refuse(engine, "PDE estimator does not allow clustering.");
  }
  if (options.heterogeneity.random_parameters) {
    Refuse(engine, "PDE is not a random parameters estimator");
  }
}

}  // namespace

// The option that silences warnings stops only the numbered message. The four lines below go to
// the output either way.
void WarnWrongSkewness(Engine& engine, const ModelOptions& options) {
  if (!options.output.no_warnings) ReportWarning(engine, Message::FrontierWrongSkew);
  Output& out = engine.out();
  out.Line("('WARNING! OLS residuals have the wrong skewness for SFM')");
  out.Line("('Other forms of the model models may also behave poorly.')");
  out.Line("('In this case, one MLE for the half normal model is OLS')");
  out.Line("('for beta and sigma and zero for the inefficiency term.')");
}

namespace {

// ---- Least squares.

LeastSquaresStage FitLeastSquaresStage(Engine& engine, const ModelOptions& options,
                                       const EstimationSample& sample, double sign,
                                       bool corrected) {
  const std::string title = format::Text("(A34,1X,A10,1X,'Regression')",
                                         "Limited Dependent Variable Model -", "FRONTIER");
  const LeastSquaresFit fit = FitStartingRegression(engine, options, sample, title);
  // The sum of the weights stands for the number of observations in every moment and test built on
  // this stage, so a weighted sample is not counted by its rows.
  LeastSquaresStage stage{.coefficients = fit.coefficients,
                          .constant = fit.constant,
                          .observations = sample.SumOfWeights(),
                          .y_mean = fit.y_mean,
                          .y_standard_deviation = fit.y_standard_deviation};
  // The residuals are rebuilt from the coefficients, because the third moment is needed as well as
  // the second.
  const Vector fitted = IndexesOf(sample.x, fit.coefficients);
  // About their mean, which is not 0 without a constant.
  double mean = 0;
  for (size_t i = 0; i < sample.size(); ++i) mean += sample.weight(i) * (sample.y()[i] - fitted[i]);
  mean /= stage.observations;
  double second = 0;
  double third = 0;
  for (size_t i = 0; i < sample.size(); ++i) {
    const double e = sample.y()[i] - fitted[i] - mean;
    second += sample.weight(i) * e * e;
    third += sample.weight(i) * e * e * e;
  }
  // Both moments divide by the sum of weights with no correction for degrees of freedom, as the
  // normal log likelihood below requires at its maximum.
  stage.second_moment = second / stage.observations;
  stage.third_moment = third / stage.observations;
  // This is the normal log likelihood with the variance put at its maximum, the second moment.
  // With 100 observations and a second moment of 1 it is -50 * (1 + 1.8379) = -141.89.
  // InefficiencyTests takes it as the value of the model without inefficiency.
  stage.log_likelihood =
      -stage.observations / 2 * (1 + std::log(2 * std::numbers::pi * stage.second_moment));
  // The sign is 1 for production and -1 for cost, so the product should be negative in both.
  // Inefficiency pulls production residuals down and cost residuals up, and a third moment of -0.3
  // in production or 0.3 in cost gives -0.3 here.
  const double skew = stage.third_moment * sign;
  // A skewness of exactly 0 counts as wrong for a likelihood fit, which has then no sign of
  // inefficiency to start from, but not for the corrected least squares.
  stage.wrong_skewness = corrected ? skew > 0 : skew >= 0;
  if (stage.wrong_skewness && !corrected) {
    WarnWrongSkewness(engine, options);
    // The reversed moment has the sign that starting values built on it expect. The flag keeps the
    // fact that it was wrong, and the chi-squared test is unchanged because it squares the moment.
    // Corrected least squares keeps the true sign, which its report prints.
    stage.third_moment = -stage.third_moment;
  }
  return stage;
}

// The deterministic frontier: least squares with its constant shifted to bound the data.
void ReportCorrectedLeastSquares(Engine& engine, const ModelOptions& options,
                                 const FrontierProblem& problem) {
  const EstimationSample& sample = problem.sample;
  const LeastSquaresStage& ls = problem.least_squares;
  const bool production = problem.spec.sign > 0;
  const Vector fitted = IndexesOf(sample.x, ls.coefficients);
  Vector e(fitted.size());
  for (size_t i = 0; i < e.size(); ++i) e[i] = sample.y()[i] - fitted[i];
  // The two extremes fix the frontier: production is measured down from the highest residual and
  // cost up from the lowest, so one unit lies on the frontier and has an inefficiency of 0.
  const double lowest = std::ranges::min(e);
  const double highest = std::ranges::max(e);
  const double s = std::sqrt(ls.second_moment);
  // Dividing by the second moment to the power 1.5 frees the skewness from the units of y. With a
  // skewness of -0.4 and 150 observations, the statistic below is 150 * 0.16 / 6 = 4.0, just above
  // the printed critical value of 3.84.
  const double g = ls.third_moment / std::pow(ls.second_moment, 1.5);
  const double chi = ls.observations * g * g / 6;

  ReportLines lines;
  lines.AddText(production ? "Corrected OLS Deterministic Frontier Production Fn"
                           : "Corrected OLS Deterministic Frontier Cost Function");
  lines.AddText("--------------------------------------------------");
  lines.AddText("Skewness test for inefficiency based  on residuals");
  lines.AddLine("('Normalized skewness = m3/s^3      =    ',F11.5)", g);
  lines.AddLine("('Chi squared test (1 degree of freedom) ',F11.5,'  Critical value=  3.84000')",
                chi);
  // The normal statistic is the root of the chi-squared one with the sign of the skewness put
  // back, so a chi-squared of 4.0 from a negative skewness prints as -2.0.
  lines.AddLine("('Standard normal test statistic         ',F11.5,'  Test value = +/- 1.96000')",
                std::sqrt(chi) * (g < 0 ? -1.0 : 1.0));
  if (ls.wrong_skewness) {
    lines.AddText("Warning:Skewness has the wrong sign for estimating");
    lines.AddText("        a stochastic frontier model by MLE.    The");
    lines.AddText("        data are not consistent with the SF model.");
  }
  lines.AddText(production ? "Estimated Efficiency Values Based on Max e(i)-e(i)"
                           : "Estimated Efficiency Values Based on e(i)+Min e(i)");
  lines.AddText("--------+-----------------------------------------");
  lines.AddText("        |     Mean     Std.Dev.   Minimum  Maximum");
  Vector u(e.size());
  // Residuals of -1, 0.5 and 2 give inefficiencies of 3, 1.5 and 0 for production, and of 0, 1.5
  // and 3 for cost. Neither can be negative.
  for (size_t i = 0; i < u.size(); ++i) u[i] = production ? highest - e[i] : e[i] - lowest;
  // The standard deviation shown is that of the residuals: u is a residual shifted by a constant,
  // with its sign turned for production, and neither changes the spread. For the same reason the
  // minimum is 0 and the maximum is the range of the residuals.
  lines.AddLine("(A9,F9.3,F12.3,F11.3,F9.3)", production ? "TechInef|" : "CostInef|",
                sample.Mean(u), s, 0.0, highest - lowest);
  engine.out().FlushReportLines(lines);

  Vector b = ls.coefficients;
  // Only the constant moves, by the same extreme residual that measures u, and the slopes stay
  // those of least squares. A model without a constant has nothing to shift, so its table shows
  // the least squares coefficients as they are.
  if (ls.constant) b[*ls.constant] += production ? highest : lowest;
  const LeastSquaresFit refit = TryLeastSquares(sample);
  ListPredictedValues(engine, options,
                      LinearPredictions(options.variables.lhs.front(), options.variables.rhs,
                                        ls.coefficients, refit.Covariance(), s, sample.size()));
  Vector efficiency(u.size());
  // An inefficiency of 0 becomes an efficiency of 1, and one of 1.5 becomes exp(-1.5) = 0.223, so
  // the values lie above 0 and reach 1 at the unit on the frontier.
  for (size_t i = 0; i < u.size(); ++i) efficiency[i] = std::exp(-u[i]);
  const double mean = sample.Mean(efficiency);
  double spread = 0;
  for (const double value : efficiency) spread += (value - mean) * (value - mean);
  engine.out().Line("(A9,F9.3,F12.3,F11.3,F9.3)", production ? "Tech Eff|" : "Cost Eff|", mean,
                    std::sqrt(spread / std::max<double>(efficiency.size() - 1, 1)),
                    std::ranges::min(efficiency), std::ranges::max(efficiency));
  const FrontierOptions& frontier = *options.frontier;
  // A name that was not given is passed over, and so is one for which PrepareKeptVariable returns
  // no variable. The series is stored through the sample, whose rows may be fewer than those of
  // the data.
  const auto keep = [&](const OptionText& name, VectorView values) {
    if (!name) return;
    if (const auto variable = PrepareKeptVariable(engine, options, *name)) {
      StoreSeries(engine, sample, *variable, values);
    }
  };
  keep(frontier.inefficiency, u);
  keep(options.predictions.residuals, e);
  // Technical and cost efficiency are two names for the same series here, since the sign has
  // already been dealt with in u.
  keep(frontier.technical_efficiency, efficiency);
  keep(frontier.cost_efficiency, efficiency);

  // The second moment is a mean, so multiplying it by the sum of weights gives back the sum of
  // squares about the mean residual.
  RegressionSummary summary =
      RegressionSummary::Of(sample, sample.x.size(), ls.second_moment * ls.observations);
  ModelOptions shown = options;
  // The predictions and kept series have been dealt with above. Clearing them in a copy of the
  // options stops the common report from taking them up a second time with the shifted constant.
  shown.predictions = {};
  ModelReport report = RegressionReport(engine, shown, sample, summary, b, refit.Covariance());
  report.table.layout.blocks = {Coefficients("Deterministic COLS Frontier Function", sample.x)};
  report.short_name = "Frontier";
  report.scalars.others = {{"WRNGSKEW", ls.wrong_skewness ? 1.0 : 0.0}};
  ReportAndStore(engine, shown, report);
}

// ---- The report.

std::vector<std::string> InefficiencyTests(const FrontierProblem& problem,
                                           const FrontierResult& result) {
  // The least squares stage of a selection model takes no account of the selection, so its log
  // likelihood is no base for the tests.
  if (result.kind == PredictionKind::SelectionFrontier) {
    return {"-----[ Tests vs. No Inefficiency ]-----", "---- Not useable in selection model ---"};
  }
  const double log_likelihood = result.fit.log_likelihood;
  const LeastSquaresStage& ls = problem.least_squares;
  const FrontierSpec& spec = problem.spec;
  const size_t u_variables = WithoutConstant(spec.u_variance).size();
  const size_t r = spec.mean_variables;
  size_t h = u_variables;
  if (r > 0 || spec.panel != FrontierPanel::None) ++h;
  // The restrictions counted are the variance of u itself, the variables in the mean of u, and the
  // variables in its variance besides the constant. Two variables in the mean and one in the
  // variance make 1 + 2 + 1 = 4.
  const CriticalValues critical = KoddePalmCriticalValues(1 + r + u_variables);
  const double m2 = ls.second_moment;
  return {
      "-----[ Tests vs. No Inefficiency ]-----",
      "LR test for inefficiency vs. OLS v only",
      "Deg. freedom for sigma-squared(u):    1",
      format::Text("('Deg. freedom for ',A19,I3)", "heteroscedasticity:", h),
      format::Text("('Deg. freedom for ',A19,I3)", "truncation mean:   ", r),
      format::Text("('Deg. freedom for ',A19,I3)", "inefficiency model:", h + r + 1),
      format::Text("('LogL when sigma(u)=0        ',F11.5)", ls.log_likelihood),
      format::Text("('Chi-sq=2*[LogL(SF)-LogL(LS)] =',F9.3)",
                   2 * (log_likelihood - ls.log_likelihood)),
      format::Text("('Kodde-Palm C*: 95%:',F6.3,',  99%:',F7.3)", critical.five_percent,
                   critical.one_percent),
      "LM test for sigma(u) = 0 based on ols e",
      format::Text("('Chi-sq[1]=(N/6)*[m3/s^3]^2 ',F12.3)",
                   ls.observations * ls.third_moment * ls.third_moment / (6 * m2 * m2 * m2)),
      "Wald tests based on MLEs shown in table",
  };
}

// A preliminary fit is shown on the way to another, and is not tested against the last model.
ModelReport FrontierReport(Engine& engine, const ModelOptions& options,
                           const FrontierProblem& problem, const FrontierResult& result,
                           bool is_preliminary = false) {
  ModelSummary summary{
      .title = result.title, .notes = result.notes, .is_preliminary = is_preliminary};
  if (!problem.strata.empty()) {
    // The dummies leave out the first stratum, so the number of groups is one more than the number
    // of series: four dummies are reported as five groups.
    summary.notes.push_back(format::Text("('Stratified by ',A8,',',I4,' groups')",
                                         TermName(engine.data(), Term(*problem.spec.stratum)),
                                         problem.strata.size() + 1));
  }
  // The tests are added after the notes of the result and of the strata, and they appear in the
  // reports of preliminary fits too.
  const std::vector<std::string> tests = InefficiencyTests(problem, result);
  summary.notes.insert(summary.notes.end(), tests.begin(), tests.end());
  if (result.by_group) {
    summary.sample = SampleSummary::Of(problem.sample);
  }
  ModelReport report = LikelihoodReport(engine, options, problem.sample, result.fit, summary);
  report.short_name = "Frontier";
  report.table.layout = result.layout;
  const ParameterLayout& layout = report.table.layout;
  // Unless all parameters are asked for, b stops just before the block that the result names as
  // the first outside it. The table and the covariance still cover the whole layout.
  if (!options.parameters.keep_all && !result.keeps_all_parameters) {
    report.parameters_in_b = layout.range(result.first_outside_b).first;
  }
  // The constants of the strata are kept apart from b.
  if (const auto strata = layout.find(BlockRole::StrataConstants)) {
    report.third_matrix = {"ALPHA", Matrix::Column(strata->of(result.fit.estimates))};
    // This comes after the general rule above and replaces its limit: in a stratified model b ends
    // with the coefficients of the index, and the stratum constants go to ALPHA instead.
    if (!options.parameters.keep_all) report.parameters_in_b = layout.range(BlockRole::Index).end();
  }
  const ResultScalars& kept = result.scalars;
  report.scalars.lmda = kept.lmda;
  report.scalars.theta = kept.theta;
  report.scalars.s = kept.s;
  report.scalars.rho = kept.rho;
  report.scalars.ybar = problem.least_squares.y_mean;
  report.scalars.sy = problem.least_squares.y_standard_deviation;
  report.scalars.others.insert(report.scalars.others.end(), kept.others.begin(), kept.others.end());
  report.scalars.others.push_back({"WRNGSKEW", problem.least_squares.wrong_skewness ? 1.0 : 0.0});
  using enum PredictionKind;
  // Those of a panel are a firm's, and the strata's constants stand in no list.
  const bool predicts_by_group = result.kind == TimeVaryingPanelFrontier;
  if ((result.by_group && !result.predicts_as_cross_section && !predicts_by_group) ||
      !problem.strata.empty()) {
    return report;
  }
  // Predictions use the working parameters and covariance of the result, which are held apart from
  // the estimates of the table. Their order has to be the one in which FrontierPredictions gives
  // the lists to the density of this kind.
  report.fitted = FittedModel{.parameters = result.working_parameters,
                              .covariance = result.working_covariance,
                              .record = {.kind = result.kind,
                                         .index = options.variables.rhs,
                                         .first_variance = problem.spec.v_variance,
                                         .second_variance = problem.spec.u_variance,
                                         .outcome = options.variables.lhs.front(),
                                         .is_cost_frontier = problem.spec.sign < 0}};
  // The panel's exponential form has no variance function of v; the lists of its heteroscedastic
  // half normal have no constant, which those of the cross-section's begin with.
  if (result.by_group && result.kind == ExponentialFrontier) {
    report.fitted->record.first_variance.clear();
  }
  if (result.by_group && result.kind == HeteroscedasticHalfNormalFrontier) {
    for (TermList* list :
         {&report.fitted->record.first_variance, &report.fitted->record.second_variance}) {
      *list = Joined({Term(VariableId::One)}, WithoutConstant(*list));
    }
  }
  if (std::ranges::count(
          std::array{TruncatedNormalFrontier, HeteroscedasticTruncatedFrontier, ScalingFrontier,
                     BatteseCoelliFrontier, TimeVaryingPanelFrontier},
          result.kind) > 0) {
    // Only these kinds read a mean list when they are rebuilt. FrontierPredictions finds it as the
    // third index, so a new kind with variables in the mean must be added here as well as there.
    report.fitted->record.third_index = problem.spec.mean;
  }
  ModelRecord& record = report.fitted->record;
  if (predicts_by_group) {
    record.second_index = problem.spec.decay;
    // The time-varying kind is rebuilt from its index, mean and decay lists alone, so variance
    // lists left in the record would only add inputs that its prediction does not use.
    record.first_variance.clear();
    record.second_variance.clear();
    // A common alpha's model keeps a coefficient of ln eta for each variable of the list.
    if (problem.spec.common_alpha && !problem.decay.empty()) {
      ParameterLayout& layout = report.fitted->layout;
      // The table's blocks are kept up to the decay block, and a block with one coefficient for
      // each decay variable takes its place, so that the layout matches the working parameters.
      layout =
          Leading(report.table.layout, report.table.layout.range(BlockRole::SecondIndex).first);
      layout.blocks.push_back(Coefficients("Coefficients in u(i,t)=[exp{eta*z(i,t)}]*|U(i)|",
                                           problem.decay, "ETA", BlockRole::SecondIndex));
    }
  }
  // The time-invariant u(i) of a panel takes the variables of its mean and variances from the
  // firm's last row, as its likelihood does, and its inefficiencies are of whole firms: its rows
  // predict from their groups, which the estimation sample's rows make up.
  if (predicts_by_group || result.by_group) {
    // The sizes follow the order of the sample's groups, because the prediction code splits the
    // rows by running through them in turn.
    for (size_t g = 0; g < problem.sample.groups.size(); ++g) {
      record.group_sizes.push_back(problem.sample.groups[g].size());
    }
    // Of the rows that it was fitted to, which rows with missing values leave fewer than the
    // sample's.
    record.group_rows = RunsOf(problem.sample.rows);
    // The predictions are built here because they need the groups of this sample. The record must
    // be complete by now: its kind, lists, group sizes and rows are all read in the call.
    report.fitted->predictions =
        FrontierPredictions(record, GatherSeries(engine, problem.sample, record.inputs()));
  }
  if (result.kind == PredictionKind::ScalingFrontier) {
    // The flag is stored as a number and read back by FrontierPredictions, which expects exactly
    // one value in this list and returns no predictions for a scaling record without it.
    report.fitted->record.ancillary = {problem.spec.tied_scaling ? 1.0 : 0.0};
  }
  if (!result.selection_regressors.empty()) {
    // The selection equation's variables join the record, and its coefficients get a block at the
    // end of the layout used for predictions. The printed table keeps its own layout without that
    // block.
    report.fitted->record.second_index = result.selection_regressors;
    ParameterBlock probit{.heading = "Selection equation", .role = BlockRole::SecondIndex};
    for (std::string& name : TermNames(engine.data(), result.selection_regressors)) {
      probit.parameters.push_back({.name = std::move(name)});
    }
    report.fitted->layout = report.table.layout;
    report.fitted->layout.blocks.push_back(std::move(probit));
  }
  return report;
}

// Rows are dropped before any list is stored, so that the index, the mean, both variances and the
// decay all refer to the same rows. Changing the sample afterwards would leave these series out of
// step with it.
FrontierProblem SetUpProblem(Engine& engine, const ModelOptions& options, FrontierSpec spec) {
  const EstimationSample everyone = GatherSample(engine, options);
  // One joined list decides which rows stay: a value missing from any of the four lists removes
  // the row from the whole problem.
  const TermList lists =
      Joined(Joined(Joined(spec.mean, spec.u_variance), spec.v_variance), spec.decay);
  const EstimationSample sample =
      WithoutMissing(engine, everyone, GatherSeries(engine, everyone, lists));
  CheckModelSize(engine, sample.x.size() + lists.size() + 3);
  // The spec is moved into the problem, so the lists are read from problem.spec from here on. The
  // skipped groups are those that lost all their rows to missing values.
  FrontierProblem problem{.sample = sample,
                          .spec = std::move(spec),
                          .skipped_groups = everyone.groups.size() - sample.groups.size()};
  problem.mean = GatherSeries(engine, sample, problem.spec.mean);
  problem.u_variance = GatherSeries(engine, sample, problem.spec.u_variance);
  problem.v_variance = GatherSeries(engine, sample, problem.spec.v_variance);
  problem.decay = GatherSeries(engine, sample, problem.spec.decay);
  return problem;
}

// A dummy for each stratum after the first, whose numbers run from 1 (;Str=name).
SeriesList StratumDummies(Engine& engine, const EstimationSample& sample, VariableId variable) {
  constexpr size_t kMostStrataAndRegressors = 250;
  const Series values = GatherSeries(engine, sample, Term(variable));
  const std::string name = engine.data().name(variable);
  // Strata and regressors share one limit: with 10 regressors the highest stratum number is 240.
  // Taking the smaller of the two first keeps the unsigned subtraction from wrapping round when
  // there are more than 250 regressors.
  const size_t highest =
      kMostStrataAndRegressors - std::min(sample.x.size(), kMostStrataAndRegressors);
  std::vector<size_t> sizes;
  for (size_t i = 0; i < sample.size(); ++i) {
    // Fractions are cut down to the whole number below, so 2.7 belongs to stratum 2, and the
    // dummies below use the same rule. A value of 0.5 becomes 0 and is refused.
    const double value = std::floor(values[i]);
    if (!(value > 0 && value <= static_cast<double>(highest))) {
      Fail(engine, Message::FrontierStrataRefused,
           format::Text("('Str variable=',A8,', Obs.=',I6,', value=',I4,' > 250-K')", name,
                        sample.rows[i] + 1, static_cast<int>(value)));
    }
    const auto stratum = static_cast<size_t>(value);
    // The list grows to the highest number seen, and the numbers passed over get a size of 0.
    // Strata numbered 1, 2 and 4 therefore leave a 0 for stratum 3, which the next loop refuses.
    if (sizes.size() < stratum) sizes.resize(stratum);
    ++sizes[stratum - 1];
  }
  for (size_t s = 0; s < sizes.size(); ++s) {
    // A stratum needs at least two rows. With a single row its constant would fit that row exactly
    // and leave nothing to learn from it.
    if (sizes[s] >= 2) continue;
    ReportNumberedMessage(engine, Message::FrontierStrataRefused,
                          format::Text("('Stratum ',I3,' is empty. Unable to continue.')", s + 1));
    Fail(engine, Message::FrontierStrataRefused,
         format::Text("('Use REGR;Lhs=one;Rhs=one;Str=',A8,'$ to create _STRATUM')", name));
  }
  SeriesList dummies;
  // The first stratum gets no dummy, because with a constant in the model a full set would add up
  // to that constant.
  for (size_t s = 2; s <= sizes.size(); ++s) {
    Vector dummy(sample.size());
    for (size_t i = 0; i < sample.size(); ++i)
      dummy[i] = std::floor(values[i]) == static_cast<double>(s);
    // A name has up to five letters of the variable and three digits for the stratum, so stratum 2
    // of REGION is called REGIO002.
    dummies.emplace_back(format::Text("(A5,I3.3)", name.substr(0, 5), s), std::move(dummy));
  }
  return dummies;
}

// The observations of the held probit's selection rule (all of them for a treatment), whose
// first-step variables are all there; in a panel, the groups that their first period selects.
EstimationSample SelectedBy(Engine& engine, const EstimationSample& sample,
                            const HeldSelectionEquation& held, bool all) {
  // The held equation is read twice: first over the whole sample to learn which rows are chosen,
  // then over the chosen rows for the regressors, so that a missing regressor in an unselected row
  // does no harm.
  const Series chosen = GatherHeldProbit(engine, sample, held).chosen;
  const EstimationSample selected =
      all ? sample : sample.Select(sample.Where([&](size_t i) { return chosen[i] == 1; }));
  // An empty selection stops here, before least squares would divide by a sum of weights of 0.
  if (selected.size() == 0) Fail(engine, Message::WeightsSumTooSmall);
  return WithoutMissing(engine, selected, GatherHeldProbit(engine, selected, held).regressors);
}

// The cross-section fit that starts a panel form, shown with its results.
FrontierResult FitPooled(Engine& engine, const ModelOptions& options,
                         const FrontierProblem& problem, bool keeps_variances = false) {
  // The pooled fit works on a copy, so the panel pass still finds its own form and lists in the
  // problem. The copy carries the least squares stage with it, which is not fitted again.
  FrontierProblem pooled = problem;
  pooled.spec.panel = FrontierPanel::None;
  // The list in the spec and the series gathered from it have to be emptied together, since one
  // names the parameters and the other supplies their data. The same holds for the variances
  // below.
  if (problem.spec.panel == FrontierPanel::TimeVarying) pooled.spec.mean.clear();
  pooled.mean = problem.spec.panel == FrontierPanel::TimeVarying ? SeriesList{} : problem.mean;
  // Only the pairwise difference estimator keeps the variance variables, because its later step
  // builds on a pooled fit that already includes them.
  if (!keeps_variances) {
    pooled.u_variance.clear();
    pooled.v_variance.clear();
    pooled.spec.u_variance.clear();
    pooled.spec.v_variance.clear();
  }
  // A truncated panel starts from the half normal fit. A truncated form that is not a panel passes
  // through unchanged.
  if (pooled.spec.form == FrontierForm::Truncated && problem.spec.panel != FrontierPanel::None) {
    pooled.spec.form = FrontierForm::HalfNormal;
  }
  // The user's ;Maxit is the panel pass's: the pooled start always has its own limit.
  const FitRequest request = pooled.Request(options).OnTheWay(kPooledIterations);
  const FrontierResult result = FitCrossSectionFrontier(engine, options, pooled, request);
  // The pooled results are printed but not stored as the model, and the report is marked
  // preliminary.
  PrintResults(engine, options, FrontierReport(engine, options, pooled, result, true));
  return result;
}

// Residuals of the wrong skewness may leave the pooled exponential form without a covariance; the
// panel pass then starts from the moments of least squares.
FrontierResult PooledStart(Engine& engine, const ModelOptions& options,
                           const FrontierProblem& problem) {
  // Only an exponential form with wrong skewness may fall back on least squares. In the other
  // cases a failure of the pooled fit ends the command.
  if (problem.spec.form != FrontierForm::Exponential || !problem.least_squares.wrong_skewness) {
    return FitPooled(engine, options, problem);
  }
  try {
    return FitPooled(engine, options, problem);
  } catch (const CommandError& error) {
    // Only a singular covariance is recovered from. Other errors are thrown again, because
    // starting values from least squares would not cure them.
    if (error.status() != ExitStatus::SingularCovariance) throw;
    engine.out().WriteOutputLine("Basic SF model was inestimable. Trying panel model.");
    // This start has a layout and estimates but no covariance, and its other fields keep their
    // defaults, so the panel pass can take only the estimates from it. The layout and the values
    // come from the same problem and flag and so agree in order.
    FrontierResult start{.layout = ExponentialLayout(problem, false)};
    start.fit.estimates = ExponentialStart(problem, false);
    return start;
  }
}

// "E[y]", then "E[u|e]" and "Efficiency", exp(-E[u|e]), of a row's residual, or its firm's mean
// residual (`of_u`), unless no outcome is kept.
template <class FrontierDensity, class... Lists>
Predictions WithInefficiency(FrontierData data, const std::optional<FrontierData>& of_u,
                             const Lists&... lists) {
  Predictions predictions{{{"E[y]", MeanOf(std::make_shared<FrontierDensity>(data, lists...))}}};
  if (!of_u) return predictions;
  // The inefficiency has a density of its own because its data may be means over a firm, while
  // E[y] stays with the rows. The same lists and parameter order serve both.
  const auto density = std::make_shared<FrontierDensity>(*of_u, lists...);
  predictions.outputs.push_back({"E[u|e]", {density->indexes(), [density](DensityPoint& at) {
                                              return density->Inefficiency(at);
                                            }}});
  predictions.outputs.push_back(
      {"Efficiency", {density->indexes(), [density](DensityPoint& at) {
                        // exp(-E), whose derivatives are -exp(-E) E' and exp(-E) (E'^2 - E'').
                        const size_t m = density->indexes().size();
                        const double efficiency = std::exp(-density->Inefficiency(at));
                        // The second derivatives must be done first: they need the derivatives of
                        // E[u|e] itself, which the next loop overwrites with those of the
                        // efficiency. Only the lower triangle is filled.
                        for (size_t j = 0; j < m && at.wants_second(); ++j) {
                          for (size_t k = 0; k <= j; ++k) {
                            at.second(j, k) =
                                efficiency * (at.first(j) * at.first(k) - at.second(j, k));
                          }
                        }
                        for (size_t j = 0; j < m; ++j) at.first(j) *= -efficiency;
                        return efficiency;
                      }}});
  return predictions;
}

}  // namespace

// Rebuilds the outputs of a fitted frontier from its record and the series of its inputs. An empty
// result means that the record lacks what its kind needs. Without an observed outcome there is no
// residual, and only E[y] is returned.
Predictions FrontierPredictions(const ModelRecord& record, const SeriesList& inputs) {
  using enum PredictionKind;
  RecordSeries series = SplitInputs(record, inputs);
  FrontierData data{.x = std::move(series.index), .sign = record.is_cost_frontier ? -1.0 : 1.0};
  // An older file keeps no groups of the panel forms that are fitted as a cross-section, whose
  // inefficiency it cannot tell from a row's.
  const bool may_be_panel =
      record.groups_unknown &&
      std::ranges::count(std::array{HalfNormalFrontier, HeteroscedasticHalfNormalFrontier,
                                    TruncatedNormalFrontier, ExponentialFrontier, RayleighFrontier},
                         record.kind) > 0;
  // With the outcome left out, a record whose groups are unknown still predicts E[y] but gives no
  // inefficiency, rather than one worked out for the wrong unit.
  if (!may_be_panel && series.outcomes.size() == 1) data.y = std::move(series.outcomes.front());
  SeriesList& v_variance = series.first_variance;
  SeriesList& u_variance = series.second_variance;
  SeriesList& mean = series.third_index;
  // A panel's u(i) is its firm's: the variables of its mean and variances are those of the
  // group's last row, and its inefficiency is that of the mean of the firm's residuals. A firm's
  // constant, in place of ONE, leaves each row an inefficiency of its own.
  std::optional<GroupLayout> groups;
  // The time-varying kind has to have groups even if its record keeps none, since its code below
  // uses them without a further test. The other kinds may go on without.
  if ((!record.group_sizes.empty() && record.group_constants.empty()) ||
      record.kind == TimeVaryingPanelFrontier) {
    groups = record.GroupsOver(data.x.empty() ? 0 : data.x.front().size());
    if (!groups) return {};
    for (SeriesList* list : {&v_variance, &u_variance, &mean}) {
      *list = AtLastOfGroup(*groups, *list);
    }
  }
  std::optional<FrontierData> of_u;
  if (!data.y.empty()) {
    // This copy is taken before the data are moved into a density below, and it alone is reduced
    // to firm means. E[y] must still have a value for each row.
    of_u = data;
    if (groups) {
      // The index is linear, so the residual at the firm's mean y and mean x is the mean of its
      // residuals. The number of periods goes along because a mean over more rows says more about
      // u.
      of_u->y = MeansOfGroup(*groups, {data.y}).front();
      of_u->x = MeansOfGroup(*groups, data.x);
      of_u->periods = SizesOfGroup(*groups);
    }
  }
  std::shared_ptr<const Density> density;
  switch (record.kind) {
    case HalfNormalFrontier:
      return WithInefficiency<HalfNormalFrontierDensity>(std::move(data), of_u);
    case HeteroscedasticHalfNormalFrontier:
      return WithInefficiency<HeteroscedasticFrontierDensity>(std::move(data), of_u, v_variance,
                                                              u_variance);
    case ExponentialFrontier:
      return WithInefficiency<ExponentialFrontierDensity>(std::move(data), of_u, u_variance,
                                                          v_variance);
    case GammaFrontier:
      // Its mean has a closed form, so the density needs none of its simulation's uniforms.
      density =
          std::make_shared<GammaFrontierDensity>(std::move(data), u_variance, v_variance, Matrix());
      break;
    case TruncatedNormalFrontier:
      return WithInefficiency<TruncatedFrontierDensity>(std::move(data), of_u, mean);
    case HeteroscedasticTruncatedFrontier:
      return WithInefficiency<HeteroscedasticTruncatedDensity>(std::move(data), of_u, mean,
                                                               u_variance, v_variance);
    case ScalingFrontier:
      if (record.ancillary.size() != 1) return {};
      return WithInefficiency<ScalingFrontierDensity>(std::move(data), of_u, mean, u_variance,
                                                      record.ancillary[0] == 1);
    case BatteseCoelliFrontier:
      return WithInefficiency<BatteseCoelliMeanDensity>(std::move(data), of_u, mean);
    // The constants of the single firms are not part of this record, so its predictions are of
    // E[y] at their mean and no inefficiency is offered.
    case FixedEffectsFrontier:
      // The mean of the firms' constants closes the index; earlier files kept none.
      if (record.index.empty() || !record.index.back().is_one()) return {};
      if (v_variance.empty() && u_variance.empty()) {
        density = std::make_shared<HalfNormalFrontierDensity>(std::move(data));
      } else {
        density = std::make_shared<HeteroscedasticFrontierDensity>(std::move(data), v_variance,
                                                                   u_variance);
      }
      break;
    case SelectionFrontier:
      // The held probit's coefficients follow, at their values of the first step. Earlier files
      // kept neither them nor its variables, and su and sv in their own scale.
      if (record.second_index.empty()) return {};
      return WithInefficiency<ExactSelectionFrontierDensity>(std::move(data), of_u,
                                                             series.second_index, Series());
    case TimeVaryingPanelFrontier: {
      SeriesList decay = std::move(series.second_index);
      // A model without decay variables of its own lets inefficiency vary with the distance of a
      // period from the firm's last. The groups are known to be there, since this kind returned
      // above without them.
      if (decay.empty()) decay = {PeriodsToLast(*groups)};
      // The data and lists are copied into the first two outputs and moved only into the last one,
      // so the order of these three calls matters.
      Predictions predictions{{{"E[y]", TimeVaryingFrontierMean(data, mean, decay)}}};
      // Each row's inefficiency is of its firm, from the residuals of all the firm's rows.
      if (data.y.empty()) return predictions;
      predictions.outputs.push_back(
          {"E[u|e]", TimeVaryingFrontierInefficiency(data, mean, decay, *groups, false)});
      predictions.outputs.push_back(
          {"Efficiency", TimeVaryingFrontierInefficiency(std::move(data), std::move(mean),
                                                         std::move(decay), *groups, true)});
      return predictions;
    }
    case RayleighFrontier:
      // The constants of the two lists are the scales, which come first.
      for (SeriesList* list : {&v_variance, &u_variance}) {
        // The scale is a parameter of its own in this form, so the leading constant is dropped
        // from each list. Left in, it would add a coefficient that the fit never had.
        if (!list->empty()) list->erase(list->begin());
      }
      return WithInefficiency<RayleighFrontierDensity>(std::move(data), of_u, v_variance,
                                                       u_variance);
    default:
      return {};
  }
  // Only the gamma and the fixed effects forms get this far, and both give E[y] without an
  // inefficiency.
  return {{{"E[y]", MeanOf(density)}}};
}

// The caller's estimates must already stand in the order built here: slopes, the mean constant,
// then either lambda and sigma or the coefficients of v followed by those of u. Nothing is
// rearranged, only labelled.
FittedModel FixedEffectsFrontierModel(Engine& engine, const ModelOptions& options, Fit fit,
                                      const TermList& v_variance, const TermList& u_variance,
                                      double sign) {
  // The constant goes to the end wherever it stood in the list, so ONE, X1, X2 becomes X1, X2,
  // ONE. FrontierPredictions checks for it in that place.
  const TermList index = Joined(WithoutConstant(options.variables.rhs), {Term(VariableId::One)});
  ParameterLayout layout{Coefficients("Frontier, a(i) at their mean",
                                      TermNames(engine.data(), index), "B", BlockRole::Index)};
  ModelRecord record{.kind = PredictionKind::FixedEffectsFrontier,
                     .index = index,
                     .outcome = options.variables.lhs.front(),
                     .is_cost_frontier = sign < 0};
  if (v_variance.empty() && u_variance.empty()) {
    layout.blocks.push_back({"Variance parameters", {{"Lambda"}, {"Sigma"}}, BlockRole::Scale});
  } else {
    // When one variance has variables, both lists are written with a leading constant, so an empty
    // list becomes ONE alone. Two empty lists in the record tell FrontierPredictions to use the
    // half normal density with constant variances instead.
    record.first_variance = Joined({Term(VariableId::One)}, WithoutConstant(v_variance));
    record.second_variance = Joined({Term(VariableId::One)}, WithoutConstant(u_variance));
    layout.blocks.push_back(Coefficients("Variance of v",
                                         TermNames(engine.data(), record.first_variance), "G",
                                         BlockRole::Variance));
    layout.blocks.push_back(Coefficients("Variance of u",
                                         TermNames(engine.data(), record.second_variance), "D",
                                         BlockRole::SecondVariance));
  }
  return {.parameters = std::move(fit.estimates),
          .covariance = std::move(fit.covariance),
          .layout = std::move(layout),
          .record = std::move(record)};
}

// Finds the 5 and 1 percent points by solving for them rather than from a table. A variance on the
// edge of its range makes the plain chi-squared test too strict, hence the mixture. One degree of
// freedom gives about 2.706 and 5.412.
CriticalValues KoddePalmCriticalValues(size_t degrees_of_freedom) {
  const double q =
      static_cast<double>(std::clamp<size_t>(degrees_of_freedom, 1, kMostKoddePalmRows));
  // The upper bound of the mixture: half of chi-squared(q - 1), half of chi-squared(q).
  const auto tail = [&](double c) {
    // With one degree of freedom the lower half of the mixture is a point at 0, which has no tail
    // above a positive value. The 5 percent point is then where the chi-squared(1) tail is 0.10,
    // at 2.706.
    const double lower = q > 1 ? ChiSquaredPValue(q - 1, c) : 0.0;
    return (lower + ChiSquaredPValue(q, c)) / 2;
  };
  // The tail falls as the value grows, so a middle whose tail is still too large becomes the new
  // lower end. The answers for 1 to 40 degrees of freedom lie well inside 0 to 200.
  const auto solve = [&](double size) {
    double low = 0;
    double high = 200;
    // Each step halves the interval, so the passes run on until the ends agree to the precision of
    // a double. No tolerance is needed.
    for (int step = 0; step < 200; ++step) {
      const double middle = (low + high) / 2;
      (tail(middle) > size ? low : high) = middle;
    }
    return (low + high) / 2;
  };
  return {solve(0.05), solve(0.01)};
}

// The order of the branches decides which estimator wins when several options are given.
// Hand-overs come first and return at once; only the requests that pass them all have their
// specification read and their sample gathered.
void EstimateFrontier(Engine& engine, const ModelOptions& options) {
  const FrontierOptions& frontier = *options.frontier;
  const bool pairwise = frontier.fixed_effects == FixedEffectsFrontier::PairwiseDifferences;
  // The moments estimator is taken only together with true fixed effects. Without them the request
  // carries on as if it had not been named.
  const bool moments =
      frontier.fixed_effects == FixedEffectsFrontier::Moments && options.panel.true_fixed_effects;
  // Only the fixed effects estimator gives partial effects of a frontier: elsewhere say so,
  // rather than take ;Margin and show none.
  if (!options.panel.true_fixed_effects && WantsPartialEffects(engine, options)) {
    WarnNotApplied(engine, ";Margin");
  }
  // This stands before both panel estimators are entered, so neither has to deal with a sample
  // that has no groups.
  if ((pairwise || moments) && !IsPanelFrontier(options)) {
    Refuse(engine, "PDE or MoM is a panel data estimator. You need ;PANEL");
  }
  if (moments) return EstimateMomentsFrontier(engine, options);
  if (options.method.algorithm == Algorithm::DataEnvelopment) {
    return EstimateDataEnvelopment(engine, options);
  }
  if (pairwise) CheckPairwiseDifferences(engine, options);
  // Latent classes are picked out here because they may come with random parameters set, and must
  // then stay on this road instead of being handed over below.
  const bool classes = options.mixture->kind == MixtureKind::LatentClass;
  if (options.heterogeneity.random_parameters && !classes) {
    return HandOverTo(engine, ModelCode::RandomParameters, options);
  }
  if (options.panel.true_fixed_effects) {
    return HandOverTo(engine, ModelCode::NonlinearFixedEffects, options);
  }
  if (options.panel.random_effects) {
    // The true random effects frontier: a normal constant for each firm, by simulation.
    ModelOptions effects = options;
    // The model is recast as a random parameters model in a copy of the options: the constant
    // alone is random and normal, and the integral over it uses Halton draws. The caller's options
    // are const and stay as they were.
    effects.frontier->true_random_effects = true;
    effects.mixture->kind = MixtureKind::RandomParameters;
    effects.mixture->distributions = "ONE(N)";
    effects.heterogeneity.random_parameters = true;
    effects.simulation.draw_type = DrawType::Halton;
    return HandOverTo(engine, ModelCode::RandomParameters, effects);
  }
  const HeldSelectionEquation* held = nullptr;
  if (options.selection.requested) {
    held = FindHeldEquation(engine);
    // The selection model stands on a probit fitted and held beforehand. Both a missing equation
    // and a held one of another kind are refused, so the pointer can be used freely from here on.
    if (!held || held->kind != HeldSelectionEquation::Kind::Probit) {
      Refuse(engine, "You must fit PROBIT ; Hold before FRONTIER;SELECT");
    }
  }

  FrontierSpec spec = ReadFrontierSpec(engine, options);
  // Of the frontiers of fixed coefficients only the normal-gamma and the selection frontier
  // simulate their integrals; the latent classes count theirs with ;Pts.
  if (spec.form != FrontierForm::Gamma && !held && !classes) {
    // The options are const, so the draws are dropped from a copy that serves this call alone. The
    // fits below still receive the options as they were given.
    SimulationOptions unused = options.simulation;
    DropDraws(engine, unused, false);
  }
  // A cross section takes the lists of ;Hfu and ;Hfv only with ;Het (or in the forms that read them
  // themselves): say so, rather than fit the model without them.
  const bool lists_given =
      !options.heterogeneity.effect_variance.empty() || !options.heterogeneity.variance.empty();
  const bool lists_taken = !spec.u_variance.empty() || !spec.v_variance.empty() ||
                           !spec.decay.empty() || spec.form == FrontierForm::Scaling;
  // The warning compares what was given with what the specification took up. Pairwise differences
  // read the lists themselves further on, so they get no warning.
  if (lists_given && !lists_taken && !pairwise && !spec.local_regression) {
    WarnNotApplied(engine, ";Hfu or ;Hfv without ;Het");
  }
  if (pairwise || spec.local_regression || held) {
    // Both stand on the pooled half normal, whose variances have a constant.
    const auto with_constant = [](const TermList& list) {
      return list.empty() ? list : Joined({Term(VariableId::One)}, WithoutConstant(list));
    };
    // Starting afresh keeps only the sign and the local regression flag. The form, panel, mean,
    // decay and variance lists read before go back to their defaults, so the pooled fit is not
    // shaped by options that these estimators do not use.
    spec = {.sign = spec.sign, .local_regression = spec.local_regression};
    if (pairwise) {
      spec.u_variance = with_constant(options.heterogeneity.effect_variance);
      spec.v_variance = with_constant(options.heterogeneity.variance);
      if (!spec.u_variance.empty() || !spec.v_variance.empty()) {
        spec.form = FrontierForm::Heteroscedastic;
        // Whose two variance functions both begin with ONE, though only one has variables.
        for (TermList* list : {&spec.u_variance, &spec.v_variance}) {
          if (list->empty()) *list = {Term(VariableId::One)};
        }
      }
    }
  }
  // Everything that may fail during estimation runs inside this call. The returns in the body
  // leave only the lambda, and each of them ends the command's work, since nothing follows the
  // call.
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    // The Rayleigh form has no strata: it fits the frontier of the whole sample.
    const bool stratified =
        options.panel.stratum && !IsPanelFrontier(options) && !held &&
        spec.form != FrontierForm::Rayleigh && spec.form != FrontierForm::Exponential &&
        spec.form != FrontierForm::Gamma && !pairwise && !spec.corrected_least_squares;
    // The stratum is set before the problem is built, because the problem takes its own copy of
    // the specification. A later change to the local one would not reach the report.
    if (stratified) spec.stratum = options.panel.stratum;
    FrontierProblem problem = SetUpProblem(engine, options, spec);
    if (stratified) problem.strata = StratumDummies(engine, problem.sample, *spec.stratum);
    // The selection estimator needs the whole sample as well as the selected rows, so this copy is
    // taken before the next step narrows it. The variance and mean series are not gathered again
    // afterwards, which works because a selection model had its lists cleared above.
    const EstimationSample everyone = problem.sample;
    if (held)
      problem.sample =
          SelectedBy(engine, problem.sample, *held, options.selection.all_observations);
    // This waits for the selection so that the moments, the skewness test and the starting log
    // likelihood come from the same rows as the likelihood.
    problem.least_squares = FitLeastSquaresStage(engine, options, problem.sample, spec.sign,
                                                 spec.corrected_least_squares);
    // The deterministic frontier ends here, before the forms that maximise a likelihood.
    if (spec.corrected_least_squares) return ReportCorrectedLeastSquares(engine, options, problem);
    if (classes) return EstimateLatentClassFrontier(engine, options, std::move(problem));
    if (held) return EstimateSelectionFrontier(engine, options, problem, *held, everyone);

    if (pairwise) {
      FrontierProblem pooled = problem;
      // Without its groups the copy is treated as a plain cross section, while the problem itself
      // keeps them for taking the differences within each firm.
      pooled.sample.groups = {};
      const FrontierResult start = FitPooled(engine, options, pooled, true);
      // The pooled fit used variance lists that begin with the constant, but the pairwise step
      // takes only their variables. The series are gathered again without it, and only after the
      // pooled fit is done.
      problem.u_variance = GatherSeries(engine, problem.sample, WithoutConstant(spec.u_variance));
      problem.v_variance = GatherSeries(engine, problem.sample, WithoutConstant(spec.v_variance));
      return EstimatePairwiseDifferenceFrontier(engine, options, problem, start);
    }
    if (spec.local_regression) {
      const FrontierResult fit = FitPooled(engine, options, problem);
      // Lambda, the ratio of the two standard deviations, is the first parameter of the scale
      // block. It is all that the smoothed frontier takes from the pooled half normal fit.
      const double lambda = fit.fit.estimates[fit.layout.range(BlockRole::Scale).first];
      return EstimateLowessFrontier(engine, options, lambda);
    }
    FrontierResult result;
    // A panel model with no groups in its sample cannot go on, and it fails before a pooled fit is
    // printed for it.
    if (spec.panel != FrontierPanel::None && problem.sample.groups.empty()) {
      Fail(engine, Message::GroupSizesDoNotSum);
    }
    // The Rayleigh form starts from its own half normal fit, which it does not show.
    if (spec.panel != FrontierPanel::None && spec.form != FrontierForm::Rayleigh) {
      // The pooled fit supplies starting values only. What is reported at the end is the panel
      // result.
      const FrontierResult pooled = PooledStart(engine, options, problem);
      result = FitPanelFrontier(engine, options, problem, pooled);
    } else {
      result = FitCrossSectionFrontier(engine, options, problem);
    }
    ReportFrontier(engine, options, problem, result);
  });
}

// Other estimators may give a second problem, listed, when the units whose inefficiency is wanted
// differ from those of the fit. The report and its tests still come from the problem that was
// fitted.
void ReportFrontier(Engine& engine, const ModelOptions& options, const FrontierProblem& problem,
                    const FrontierResult& result, const FrontierProblem* listed) {
  ReportAndStore(engine, options, FrontierReport(engine, options, problem, result));
  // The inefficiencies come after the model has been reported and stored, so the table of
  // estimates stands before the list of units.
  EstimateInefficiencies(engine, options, listed ? *listed : problem, result);
}

}  // namespace rorode
