// Parametric duration models in the accelerated failure time form ln t = x'beta + sigma e, and the
// Gompertz hazards, with censoring, truncation, a split population, a variance function and a gamma
// heterogeneity. B holds beta as printed, the coefficients of ln t. The model is set up, fitted
// from its start values, reported, and its predictions listed.

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#include "common/command.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/mixture_options.h"
#include "common/options/survival_options.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "count_survival/counts/loglinear.h"
#include "count_survival/survival/latent_class_survival.h"
#include "count_survival/survival/parametric_survival_model.h"
#include "count_survival/survival/parametric_survival_predictions.h"
#include "count_survival/survival/parametric_survival_report.h"
#include "count_survival/survival/survival_command.h"
#include "criteria/index_likelihood.h"
#include "criteria/link.h"
#include "criteria/mixed_likelihood.h"
#include "criteria/series.h"
#include "estimation/estimate_mixture.h"
#include "estimation/least_squares_fit.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/restricted_start.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"
#include "format/format.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

// Runs a duration model from its options to its printed results. The entry point at the end sends
// some forms to other estimators and builds a SurvivalModel for the rest; start values come from
// least squares on the log durations, or from an earlier life table for the Gompertz forms. The
// fit then goes through plain maximum likelihood, a split population or a normal effect integrated
// by quadrature, while a model with selection has its own path. Start values, restrictions and
// estimates share positions that the parameter layout sets, so a change to the layout reaches
// every step here.
double SplitShare(const SurvivalModel& model) {
  const EstimationSample& sample = model.data.sample;
  double ended = 0;
  for (size_t i = 0; i < sample.size(); ++i) ended += model.data.has_ended(i) ? 1 : 0;
  return ended / static_cast<double>(sample.size());
}

// Gives start values for the Gompertz forms, which need ;Start. With a list from the user the
// vector stays at zero here, since the list is read when the restrictions are parsed; with * the
// constant and sigma come from the scalars of the life table and the slopes stay at zero.
StartValues GompertzStartValues(Engine& engine, const ModelOptions& options,
                                const SurvivalModel& model, size_t count) {
  if (!options.parameters.start) Fail(engine, Message::BadValueList);
  StartValues start{.values = Vector(count, 0)};
  if (*options.parameters.start != "*") {
    start.notes.push_back("Starting values provided by user");
    return start;
  }
  // From the Gompertz hazard P exp(LAMBDA t) of the life table (S = 1 / P). The hazard
  // exp(lambda t) / sigma takes lambda = LAMBDA and sigma = 1 / P; the proportional form
  // lambda exp(sigma t) takes lambda = P and sigma = LAMBDA.
  const ScalarTable& scalars = engine.scalars();
  const double lambda = scalars.GetResultScalar("LMDA").value_or(0);
  const double s = scalars.GetResultScalar("S").value_or(0);
  // A scalar that is missing became 0 above, so this one test refuses missing, zero, negative and
  // NaN values before the logarithms are taken.
  if (!(lambda > 0) || !(s > 0)) Fail(engine, Message::UnusableStartValues);
  const bool proportional = model.form == SurvivalForm::ProportionalGompertz;
  // The index enters as exp(-index), hence the signs. With S = 10 and LMDA = 0.05 the proportional
  // form starts at constant ln 10 = 2.303 and sigma 0.05, the other form at constant -ln 0.05 =
  // 2.996 and sigma 10.
  const double constant = proportional ? std::log(s) : -std::log(lambda);
  const double sigma = proportional ? lambda : s;
  // The first regressor has to be the constant term for this to be right.
  start.values[0] = constant;
  start.values[model.layout().range(BlockRole::Scale).first] = sigma;
  start.notes = {"Gompertz model with covariates", "Starting values from Gompertz model",
                 format::Text("('Constant term=',F10.5,', sigma=',F10.5)", constant, sigma)};
  return start;
}

// Regresses the log durations on the regressors and places the coefficients, the residual standard
// deviation and the starts of any further parameters by role. Censored spells enter as if they had
// ended, which is good enough for a start. The vector covers the parameters of the density alone,
// without the loading of a normal effect.
StartValues LeastSquaresStart(Engine& engine, const SurvivalModel& model, size_t count) {
  // Of the individuals' last records, when they have several.
  const EstimationSample sample =
      model.episodes ? model.data.sample.Select(model.last_records) : model.data.sample;
  const EstimationSample logs =
      sample.WithEquation(Series(sample.y().name(), sample.y().ToVector()), sample.x);
  LeastSquaresFit fit = FitLeastSquares(engine, logs);
  StartValues start{.values = Vector(count, 0)};
  // The index block comes first in the layout, so the coefficients go to the front unchanged.
  std::copy(fit.coefficients.begin(), fit.coefficients.end(), start.values.begin());
  const ParameterLayout layout = model.layout();
  start.values[layout.range(BlockRole::Scale).first] =
      model.form == SurvivalForm::Exponential ? 1 : std::sqrt(fit.variance);
  // A small positive value, near the model without heterogeneity. The normal effect is not set
  // here, because its parameter lies beyond the end of this vector.
  if (model.heterogeneity) start.values[layout.range(BlockRole::Heterogeneity).first] = 0.01;
  if (model.form == SurvivalForm::GeneralizedF) {
    const size_t shapes = layout.range(BlockRole::Shape).first;
    // Shapes that are estimated start from the values the model holds, and fixed ones from the
    // values given in the command.
    start.values[shapes] = *model.m1;
    start.values[shapes + 1] = *model.m2;
  }
  if (model.form == SurvivalForm::GeneralizedGamma)
    start.values[layout.range(BlockRole::Shape).first] = *model.kappa;
  if (!model.split.empty()) {
    const double p = SplitShare(model);
    // With almost no spells ended, or almost all, the constant of the split would start far out in
    // a tail, so the share must lie above 0.01 and not above 0.99.
    if (!(p > 0.01 && p <= 0.99)) Fail(engine, Message::SurvivalBadSplit);
    // The constant that gives every spell the observed share as its probability of ending, with
    // the other split coefficients at zero. A share of 0.8 starts the logit at ln 4 = 1.386 and
    // the probit at 0.842.
    start.values[layout.range(BlockRole::SecondIndex).first] =
        model.split_link == LinkCdf::Logistic ? std::log(p / (1 - p)) : InverseNormalCdf(p);
  }
  start.notes.push_back("Least squares is used to obtain starting values for MLE.");
  // The fit is moved from only after its coefficients and variance have been used.
  start.least_squares = std::move(fit);
  return start;
}

// ;Start=* asks for the life table's Gompertz fit, which the start values already hold.
StartRules SurvivalStartRules(const ModelOptions& options) {
  StartRules rules = StartRules::From(options);
  // Without this the asterisk would be left among the rules as if it were a list of values.
  if (rules.values && *rules.values == "*") rules.values.reset();
  return rules;
}

// A split population whose every spell is sure to end leaves the split's parameters without
// curvature. When the singular matrix ends the command, 564 tells why.
Fit FitSplitPopulation(Engine& engine, const FitRequest& request, const SurvivalModel& model,
                       const Likelihood& likelihood, const RestrictedStart& start) {
  constexpr double kSureToEnd = 0.999;
  try {
    return FitByMaximumLikelihood(engine, request, model.data.sample, likelihood, start);
  } catch (const CommandError& error) {
    // Other errors pass through untouched; the second fit below is made only to explain a singular
    // covariance.
    if (error.status() != ExitStatus::SingularCovariance) throw;
    FitRequest again = request;
    // Lets the repeated fit hand back its estimates although its matrix is still singular.
    again.covariance.tolerates_singular = true;
    const std::optional<Fit> fit = FitQuietly(engine, likelihood, start, again);
    // A bare throw passes on the first error, with its own status, and not one of the second fit.
    if (!fit) throw;
    const VectorView a = model.layout().range(BlockRole::SecondIndex).of(fit->estimates);
    double smallest = 1;
    for (size_t i = 0; i < model.data.sample.size(); ++i) {
      // The least probability decides: if even that one reaches 0.999, the split has nothing left
      // to separate.
      smallest = std::min(smallest, Cdf(model.split_link, IndexOf(model.split, a, i)).value);
    }
    if (smallest >= kSureToEnd) {
      ReportNumberedMessage(engine, Message::SurvivalSplitDegenerate,
                            "Splitting model producing P=1 for all obs.");
    }
    // The command ends with the singular covariance in either case; the message above only adds
    // the reason.
    throw;
  }
}

// The likelihood of the spells, with the form's fixed parameters, and with the normal effect
// integrated out when there is one.
Fit FitParametricSurvival(Engine& engine, const ModelOptions& options, const SurvivalModel& model,
                          const StartValues& start) {
  const EstimationSample& sample = model.data.sample;
  const StartRules rules = SurvivalStartRules(options);
  // User values and restrictions are applied first, and the parameters that the form itself fixes
  // are added after them.
  RestrictedStart restricted = ParseParameterRestrictions(engine, rules, start.values);
  const ParameterLayout layout = model.layout();
  const size_t sigma = layout.range(BlockRole::Scale).first;
  // The exponential is the Weibull with sigma 1.
  if (model.form == SurvivalForm::Exponential) restricted.Fix(sigma, 1);
  if (model.m1_given && model.form == SurvivalForm::GeneralizedF) {
    // A shape given as a number in ;Model=F(m1,m2) is held there, while one written as M1 or M2
    // stays free. The shape block holds M1 and then M2.
    restricted.Fix(layout.range(BlockRole::Shape).first, *model.m1);
  }
  if (model.m2_given && model.form == SurvivalForm::GeneralizedF) {
    restricted.Fix(layout.range(BlockRole::Shape).first + 1, *model.m2);
  }
  // Needs no test of the form, since only the generalized gamma sets this flag.
  if (model.kappa_given) restricted.Fix(layout.range(BlockRole::Shape).first, *model.kappa);
  // The density has no exponential case of its own here: it gets the Weibull, and the fixed sigma
  // does the rest.
  const ParametricSurvivalDensity density(
      model.form == SurvivalForm::Exponential ? SurvivalForm::Weibull : model.form, model.spells,
      sample.x, model.split, model.variance, model.heterogeneity, model.split_link);
  FitRequest request = FitRequest::From(options);
  request.start = rules;
  request.covariance.information = Curvature::OuterProduct;
  Fit fit;
  if (model.normal_effect) {
    // From ;Start, or else from the fit without the effect, whose standard deviation starts small.
    const ParameterLayout plain_layout = Leading(layout, model.density_count());
    // This finds the normal effect and not a gamma theta, because a model never has both.
    const size_t effect = layout.range(BlockRole::Heterogeneity).first;
    Vector values = PlacedByRole(layout, plain_layout, start.values);
    values[effect] = 0.02;
    // Parsed again over the longer vector, as the restrictions above know nothing of the effect.
    // The callbacks below share this object by reference: the pooled step improves its values and
    // the start step returns them, so the pooled step has to run first.
    RestrictedStart with_effect = ParseParameterRestrictions(engine, request.start, values);
    fit = EstimateMixture(engine, request, sample,
                          {.pooled =
                               [&] {
                                 // Values from the user are kept as they are, and the fit without
                                 // the effect is skipped.
                                 if (with_effect.given) return Fit{};
                                 // The model without the effect is fitted quietly with its own
                                 // restrictions. If that fails, the least squares values stay in
                                 // place and an empty fit is returned.
                                 const std::optional<Fit> plain = FitQuietly(
                                     engine, IndexLikelihood(sample, density), restricted,
                                     {.covariance = {.information = Curvature::OuterProduct}});
                                 if (plain) {
                                   Vector placed =
                                       PlacedByRole(layout, plain_layout, plain->estimates);
                                   // The placed vector has no value for the effect, so its start
                                   // is carried over from the old one.
                                   placed[effect] = with_effect.values[effect];
                                   with_effect.values = std::move(placed);
                                 }
                                 return plain.value_or(Fit{});
                               },
                           .mixture =
                               [&](const Fit&) {
                                 return MixedModel::Of(std::make_shared<MixedLikelihood>(
                                     sample, density, Draws::Quadrature(NormalRule(options))));
                               },
                           .start =
                               [&](const Fit&) {
                                 // Sigma was fixed in the other set of restrictions, which the
                                 // mixture does not use, so it must be fixed here too.
                                 if (model.form == SurvivalForm::Exponential)
                                   with_effect.Fix(sigma, 1);
                                 return with_effect;
                               },
                           .least_spread = 0,
                           .search = std::nullopt,
                           .report = [](const MixtureFit&) {}})
              .fit;
  } else if (!model.split.empty()) {
    fit = FitSplitPopulation(engine, request, model, IndexLikelihood(sample, density), restricted);
  } else {
    fit = FitByMaximumLikelihood(engine, request, sample, IndexLikelihood(sample, density),
                                 restricted);
  }
  return fit;
}

// The duration observed only where the held probit selects it, with a normal effect in both
// equations: Theta in the duration's index and ThetaSel in the selection's.
void EstimateSelectedSurvival(Engine& engine, const ModelOptions& options,
                              const SurvivalModel& model) {
  const EstimationSample& sample = model.data.sample;
  const size_t k = model.k(), m = model.z.size();
  // Positions in the full sample. The likelihood runs over all rows, while start values and
  // summaries use these alone.
  const std::vector<size_t> observed =
      sample.Where([&](size_t i) { return model.selected[i] > 0.5; });
  // Only the sample is narrowed for now, which is all the least squares start looks at; the spells
  // follow after the fit.
  SurvivalModel observed_model = model;
  observed_model.data.sample = sample.Select(observed);
  // Asks for k coefficients and sigma, so sigma is the last value, at position k, where the start
  // vector below picks it up.
  const StartValues plain = IsGompertz(model.form)
                                ? GompertzStartValues(engine, options, model, k + 1)
                                : LeastSquaresStart(engine, observed_model, k + 1);
  const ParameterLayout layout{
      Coefficients("RHS of hazard model", sample.x, "B", BlockRole::Index),
      Coefficients("Selection equation", model.z, "C", BlockRole::SecondIndex),
      {"Ancillary parameters for survival", {{"Sigma", "SIGMA"}}, BlockRole::Scale},
      {"Loadings of the normally distributed effect",
       {{"Theta", "THETA"}, {"ThetaSel", "THETASEL"}},
       BlockRole::Heterogeneity}};
  // The duration's own start (its coefficients, then sigma), the held probit's coefficients, and
  // small loadings.
  const Vector start = PlacedByRole(
      layout, {{BlockRole::Index, VectorView(plain.values).first(k)},
               {BlockRole::SecondIndex, VectorView(model.selection->coefficients).first(m)},
               {BlockRole::Scale, {{plain.values[k]}}},
               {BlockRole::Heterogeneity, {{0.02, 0.0}}}});
  const StartRules rules = SurvivalStartRules(options);
  RestrictedStart restricted = ParseParameterRestrictions(engine, rules, start);
  const size_t sigma = layout.range(BlockRole::Scale).first;
  if (model.form == SurvivalForm::Exponential) restricted.Fix(sigma, 1);
  const SelectedSurvivalDensity density(
      model.form == SurvivalForm::Exponential ? SurvivalForm::Weibull : model.form, model.spells,
      model.selected, sample.x, model.z);
  // Both indexes take the same normal draw, each with its own loading; this is what ties the
  // selection to the duration.
  const Mixing shared{.coefficients = {{.index = 0}, {.index = 1}}};
  FitRequest request = FitRequest::From(options);
  request.start = rules;
  request.covariance.information = Curvature::OuterProduct;
  // Rows that were not selected take part through the selection equation, so the whole sample goes
  // in.
  const Fit fit = FitByMaximumLikelihood(
      engine, request, sample,
      MixedLikelihood(sample, density, Draws::Quadrature(NormalRule(options)), shared), restricted);

  ModelSummary summary{
      .title = std::string("Loglinear Survival Model: ") + SurvivalFormName(model.form),
      .notes = plain.notes};
  summary.notes.push_back(
      format::Text("('Sample selection on ',A8,' = 1')", model.selected.name()));
  if (!model.data.status.empty()) {
    summary.notes.push_back(
        format::Text("(A29,A8)", "Censoring status variable is", model.data.status.name()));
  }
  AddRobustNote(summary.notes, fit);
  ModelReport report = LikelihoodReport(engine, options, sample, fit, summary);
  report.short_name = "LogLnear";
  report.table.layout = layout;
  report.scalars.s = fit.estimates[sigma];
  // Counts the spells observed, not the rows of the likelihood.
  report.scalars.nreg = observed.size();
  // The first of the two loadings, the one in the duration's index.
  report.scalars.theta =
      NamedValue{"THETA", fit.estimates[layout.range(BlockRole::Heterogeneity).first]};
  ReportAndStore(engine, options, report);
  // A replicate pass needs the stored results but none of the printing below.
  if (engine.run().IsReplicatePass()) return;

  // The duration's own parameters, beta and sigma, give its distribution at the means of the
  // spells observed.
  const ParameterRange index = layout.range(BlockRole::Index);
  // Picks beta and sigma out of the joint vector. With three regressors and two selection
  // variables the layout is B at 0 to 2, C at 3 and 4, sigma at 5 and the loadings at 6 and 7, so
  // the positions are 0, 1, 2, 5.
  std::vector<size_t> own(index.count);
  std::iota(own.begin(), own.end(), index.first);
  own.push_back(sigma);
  Fit duration = fit;
  duration.estimates.assign(own.size(), 0.0);
  for (size_t j = 0; j < own.size(); ++j) duration.estimates[j] = fit.estimates[own[j]];
  // Rows and columns follow the same positions, so the reduced covariance matches the reduced
  // estimates.
  duration.covariance = SubMatrix(fit.covariance, own);
  // The spells are cut to the same rows as the sample of this copy; otherwise row i of one would
  // meet another spell in the other.
  observed_model.spells.durations = Select(model.spells.durations, observed);
  observed_model.spells.ended = Select(model.spells.ended, observed);
  PrintAlternativeRepresentations(engine, observed_model, duration);
  const DensityAtMeans at = AtMeans(observed_model, duration);
  PrintDensityAtMeans(engine, at);
  if (options.survival->plot) PlotSurvival(engine, options, observed_model, at.law);
}

}  // namespace

// Chooses the estimator and, for the models handled here, runs setup, start values, fit, report
// and predictions in that order. The inverse Gaussian form and true fixed effects leave before the
// guarded part begins.
void EstimateParametricSurvival(Engine& engine, const ModelOptions& options) {
  if (options.model.code == kInverseGaussianForm)
    return EstimateInverseGaussianSurvival(engine, options);
  if (options.panel.true_fixed_effects && !options.heterogeneity.random_parameters) {
    return HandOverTo(engine, ModelCode::NonlinearFixedEffects, options);
  }
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    if (options.mixture->kind == MixtureKind::LatentClass) {
      return EstimateLatentClassSurvival(engine, options);
    }
    if (options.mixture->kind == MixtureKind::RandomParameters) {
      // Refused before the mixture starts: with sigma held at 1 the exponential is not offered for
      // panels.
      if (static_cast<SurvivalForm>(options.model.code) == SurvivalForm::Exponential) {
        Fail(engine, Message::SurvivalExponentialPanel,
             "Cannot fit exponential model for panel data");
      }
      return EstimateMixtureForm(engine, "This duration model", options);
    }
    const SurvivalModel model = SetUpModel(engine, options);
    if (model.selection) return EstimateSelectedSurvival(engine, options, model);
    // Leaves out the parameter of a normal effect, which the fitting step adds itself.
    const size_t count = model.density_count();
    const StartValues start = IsGompertz(model.form)
                                  ? GompertzStartValues(engine, options, model, count)
                                  : LeastSquaresStart(engine, model, count);

    const Fit fit = FitParametricSurvival(engine, options, model, start);

    // Worked out before the report, which takes it as an argument, and used again for the printing
    // and the plot.
    const DensityAtMeans at = AtMeans(model, fit);
    const ModelReport report = ParametricSurvivalReport(engine, options, model, start, fit, at);
    ReportAndStore(engine, options, report);
    if (engine.run().IsReplicatePass()) return;

    PrintAlternativeRepresentations(engine, model, fit);
    PrintDensityAtMeans(engine, at);
    // With several records for an individual a row is not a whole spell, so no predictions are
    // listed.
    if (!model.episodes && WantsPredictions(engine, options)) {
      ListSurvivalPredictions(engine, options, model, fit);
    }
    if (options.survival->plot) PlotSurvival(engine, options, model, at.law);
  });
}

}  // namespace rorode
