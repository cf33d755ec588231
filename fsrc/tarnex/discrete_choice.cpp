#include "tarnex/discrete_choice.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "common/command.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/mixture_options.h"
#include "common/output.h"
#include "common/verbs.h"
#include "estimation/fit_request.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/optimize.h"
#include "tarnex/alternative_statistics.h"
#include "tarnex/choice_fit.h"
#include "tarnex/choice_likelihoods.h"
#include "tarnex/choice_model.h"
#include "tarnex/choice_model_report.h"
#include "tarnex/choice_post_estimation.h"
#include "tarnex/choice_refusals.h"
#include "tarnex/choice_start.h"
#include "tarnex/data_scaling.h"
#include "tarnex/error_form_fit.h"
#include "tarnex/error_structure.h"
#include "tarnex/generalized_nested_logit_fit.h"
#include "tarnex/latent_class_choice.h"
#include "tarnex/latent_class_mixed_logit.h"
#include "tarnex/maximum_entropy.h"
#include "tarnex/mixed_logit_fit.h"
#include "tarnex/nested_logit_fit.h"
#include "tarnex/nonlinear_utility_logit.h"
#include "tarnex/panel_index.h"
#include "tarnex/random_parameters.h"
#include "tarnex/scaling_search.h"
#include "tarnex/simulated_choices.h"
#include "tarnex/simulation_only.h"

namespace rorode {
namespace {

// The same command without ;ASC, under the verb that was typed.
std::string WithoutConstantsOnly(const ModelOptions& options) {
  std::string text(ModelVerb(options.verb));
  if (text.empty()) text = "TARN";
  for (const std::string& specification : options.specifications) {
    if (specification.starts_with("ASC")) continue;
    text += ';' + specification;
  }
  return text + '$';
}

// When the outer product that stands in for a singular Hessian is singular too. A model fitted
// from the multinomial logit suspects a tree that is not identified.
void ReportSingularCovarianceAs(CovarianceRequest& covariance, bool fitted_from_the_logit,
                                const ChoiceTree& tree) {
  if (!fitted_from_the_logit) {
    covariance.singular = Message::ChoiceLogitCovarianceSingular;
    covariance.singular_text = "Singular VC matrix trying to fit MNL model.";
    return;
  }
  covariance.singular = Message::ChoiceCovarianceSingular;
  covariance.singular_text = MessageText(Message::CovarianceSingular);
  if (tree.branch_count() > 1) {
    covariance.singular_note = {Message::ChoiceUnidentifiedTree,
                                "Singular VC may mean model is unidentified. Check tree."};
  }
}

// ;SCALE: the factor that the attributes are scaled by. A nested tree runs without the grid.
std::optional<ScalingGrid> ScalingOf(Engine& engine, const ModelOptions& options,
                                     const ChoiceModel& model) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  if (!choice.scale || model.nested) return std::nullopt;
  ScalingGrid grid = ParseScalingSpecification(engine, *choice.scale, model.choices,
                                               options.variables.lhs.front());
  grid.scaling.factor = BestScalingFactor(engine, options, model.choices, model.utilities, grid);
  return grid;
}

// The situations of the sample, once, with the reasons that some are skipped, and the data that
// a form cannot take.
ChoiceSample LoadSituations(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                            const std::optional<ScalingGrid>& grid) {
  // Read on the first row of each situation: of latent classes, the characteristics of an
  // individual in its class probabilities, but ONE.
  TermList situation_terms =
      model.generalized ? AllocationCharacteristic(engine, options) : model.scale_covariates;
  if (IsLatentClassChoiceModel(options)) {
    situation_terms.clear();
    for (const Term& term : options.mixture->class_covariates) {
      if (!term.is_one()) situation_terms.push_back(term);
    }
  }
  // The random parameters read their shifters there too, after the others.
  if (model.random) {
    const TermList attendance = AttendanceVariables(*model.random);
    situation_terms.insert(situation_terms.end(), attendance.begin(), attendance.end());
    for (const TermList* shifters : {&model.random->mean_shifters, &model.random->spread_shifters,
                                     &model.random->component_shifters}) {
      situation_terms.insert(situation_terms.end(), shifters->begin(), shifters->end());
    }
    if (const std::optional<ScaleHeterogeneity>& scale = model.random->scale) {
      situation_terms.insert(situation_terms.end(), scale->tau_shifters.begin(),
                             scale->tau_shifters.end());
    }
  }
  ChoiceSample sample = GatherChoiceSample(engine, options, model.choices, model.utilities,
                                           grid ? grid->scaling : DataScaling{}, situation_terms);
  if (model.form == ErrorForm::Probit && ProbitPanelOf(options) &&
      !IsIndividualChoice(sample.data.responses)) {
    Fail(engine, Message::ChoicePanelNotOfIndividualChoices,
         "Multiple observation RPL/MNP/LCM data must be individual");
  }
  ReportSkippedSituations(engine, options, sample);
  ReportIgnoredAttributes(engine, model.utilities, sample);
  CheckRanks(engine, sample);
  if (model.random) TurnSignedAttributes(*model.random, sample);
  const bool two_step = model.first_step || model.second_step;
  if (two_step && !std::holds_alternative<Choices>(sample.data.responses)) {
    FailNotAvailable(engine, "The two-step nested logit of counts, shares or ranks");
  }
  // The constants of the alternatives are no model of either step.
  if (two_step) sample.variable_sets = true;
  // The first step keeps of each situation the rows of the chosen branch, whose data rows its
  // predictions are of, and whose attributes it reads again there; but an attribute ignored in a
  // row of another branch counted for nothing in the whole situation, which those rows do not show,
  // and Box-Cox terms are not of this step.
  if (model.first_step) {
    ChoicesWithinBranches within = ChoicesWithinTheChosenBranch(sample.data, model.tree);
    sample.data = std::move(within.data);
    std::vector<size_t> rows;
    for (const size_t r : within.rows) rows.push_back(sample.rows[r]);
    sample.rows = std::move(rows);
    if (model.utilities.has_box_cox() ||
        std::ranges::any_of(sample.ignored, [](size_t situations) { return situations > 0; })) {
      sample.reading.reset();
    }
  }
  return sample;
}

// The shares and log likelihoods of the data before any model, the tree and the specification
// shown if asked, and the weights of a choice-based sample.
ChoiceBaseline DescribeTheData(Engine& engine, const ModelOptions& options,
                               const ChoiceModel& model, ChoiceSample& sample) {
  ChoiceBaseline baseline = DescribeChoices(sample);
  // Without coefficients a tree makes every node present equally likely at each of its levels.
  if (model.second_step) {
    baseline.no_coefficients = NoCoefficientsAmongBranches(sample, model.tree);
  } else if (model.nested && !model.generalized) {
    baseline.no_coefficients = NoCoefficientsOfTree(sample, model.tree);
  }
  if (options.discrete_choice->show_tree) {
    ShowModelSpecificationTable(engine, model.choices, model.utilities);
    ShowTreeStructure(engine, model.tree, model.choices, model.utilities, baseline,
                      model.generalized);
  }
  if (model.choice_based()) {
    sample.data.alternative_weights = ChoiceBasedWeights(model.choices, baseline);
  }
  return baseline;
}

// The start of the search, and whether there is enough to fit.
RestrictedStart StartOfTheFit(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                              const ChoiceSample& sample, const ChoiceBaseline& baseline) {
  const UtilitySpecification& utilities = model.utilities;
  RestrictedStart start =
      StartOf(engine, options, utilities, baseline, model.error_parameters, model.nested);
  // The heteroscedastic and probit models take BCX with LAMBDA held.
  if (utilities.lambda && model.form != ErrorForm::Logit && !start.is_fixed(*utilities.lambda)) {
    FailNotAvailable(engine, "The Box-Cox transformation BCX() with LAMBDA estimated in this form");
  }
  if (start.Map().free_count() == 0) {
    Fail(engine, Message::ChoiceNoFreeParameters, "Model has no free parameters among slopes!");
  }
  if (options.settings.maximum_iterations > 0 && !options.discrete_choice->use &&
      sample.used() < start.Map().free_count() + 2) {
    // Situations are skipped where a transformed value is not positive.
    if (utilities.has_box_cox()) {
      ReportNumberedMessage(engine, Message::ChoiceBoxCoxOfZero,
                            "Using Box-Cox function on a variable that equals 0?");
    }
    Fail(engine, Message::ChoiceTooFewObservations,
         "Insufficient valid observations to fit a model");
  }
  // The regret form and maximum entropy are of individual choices.
  if (options.discrete_choice->random_regret && !IsIndividualChoice(sample.data.responses)) {
    Fail(engine, Message::ChoiceRegretData,
         "Minimum Random Regret may not use ranks or frequency data");
  }
  if (options.choice->entropy && !IsIndividualChoice(sample.data.responses)) {
    Fail(engine, Message::ChoiceNeedsIndividualData,
         "GME Estimator can only be used with individual data.");
  }
  return start;
}

// The fit that the command reports. The covariance is corrected after it, once: for clusters, or
// else by White's sandwich.
FitRequest RequestOfTheFit(const ModelOptions& options, const ChoiceModel& model) {
  FitRequest request = FitRequest::From(options);
  request.covariance.sandwich = false;
  request.covariance.information = Curvature::Hessian;
  request.covariance.falls_back_to_outer_product = true;
  // The regret form is searched by BFGS; its covariance is the inverse of the expected information.
  if (options.discrete_choice->random_regret) request.Prefer(SearchMethod::Bfgs);
  // So are the heteroscedastic and probit models, whose curvature is the outer product of the
  // gradients, which then gives their covariance.
  if (model.form != ErrorForm::Logit) request.Prefer(SearchMethod::Bfgs);
  // The Box-Cox logit is searched with its exact Hessian, but its covariance is the inverse of the
  // outer product of the situations' scores.
  if (model.box_cox_logit()) request.covariance.information = Curvature::OuterProduct;
  return request;
}

// ;Use: the model at the previous estimates in place of a fit.
void SimulateTheModel(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                      const ChoiceSample& sample, const ChoiceLikelihoods& likelihoods,
                      const RestrictedStart& start) {
  constexpr std::array<std::string_view, 3> kTitles{"Discrete Choice (One Level) Model",
                                                    "Heteroskedastic Extreme Value Model",
                                                    "Multinomial Probit Model"};
  const FullModelFit* full = likelihoods.full();
  const Vector estimates =
      full ? SimulateFromPreviousEstimates(engine, options, sample, likelihoods.fitted(),
                                           full->start().values.size(), full->title(), full)
           : SimulateFromPreviousEstimates(engine, options, sample, likelihoods.fitted(),
                                           start.values.size(),
                                           kTitles[static_cast<size_t>(model.form)], nullptr);
  const SituationPredictor predictor(likelihoods.fitted(),
                                     full ? full->NestValueColumns() : std::vector<size_t>{});
  RunChoiceModelPostEstimation(engine, options,
                               {.model = model,
                                .sample = sample,
                                .predictor = predictor,
                                .kind = KindOfModel(model),
                                .estimates = estimates,
                                .full = full != nullptr});
}

ChoiceFit FitTheModel(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                      const ChoiceSample& sample, const ChoiceLikelihoods& likelihoods,
                      FitRequest request, const RestrictedStart& start) {
  // The clusters are those of the sandwich after the fit.
  EstimationSample units = sample.units;
  units.clusters.reset();
  const FullModelFit* full = likelihoods.full();
  ReportSingularCovarianceAs(request.covariance,
                             full || likelihoods.of_random_terms() || model.box_cox_logit(),
                             model.tree);
  const SituationLikelihood& likelihood = likelihoods.fitted();
  Fit fit =
      FitByMaximumLikelihood(engine, request, units, likelihood, full ? full->start() : start);
  std::optional<std::string> sandwich =
      CorrectChoiceCovariance(options, sample, likelihood, model.choice_based(), fit);
  if (const std::optional<ProbitPanel> panel = ProbitPanelOf(options);
      model.form == ErrorForm::Probit && panel && panel->effects) {
    TurnEffectDeviations(model.choices.size(), model.utilities.coefficients.size(), fit.estimates,
                         fit.covariance);
  }
  return {std::move(fit), std::move(sandwich)};
}

// One run of the command; with ;ASC, of the constants alone.
void RunChoiceModel(Engine& engine, const ModelOptions& command) {
  const ModelOptions options = SetAsideBesideThePlainLogit(
      engine, SetAsideInTheMixedLogit(
                  engine, SetAsideBesideBoxCoxLogit(SetAsideBesideLatentClassMixedLogit(
                              engine, SetAsideBesideRandomEffectsLogit(engine, command)))));
  // What a run with ;ASC kept serves only the command that it runs next.
  KeptConstantsOnly& kept = engine.table<KeptConstantsOnly>();
  const std::optional<double> kept_constants = std::exchange(kept.log_likelihood, std::nullopt);
  RefuseModelsNotBuilt(engine, options);
  WarnOfStepsNotTaken(engine, options);
  CreatePanelIndexVariables(engine);
  if (options.discrete_choice->nonlinear) return FitNonlinearUtilityLogit(engine, options);
  const ChoiceModel model = ReadChoiceModel(engine, options);
  const SimulatedChoices simulated(engine, options, model.choices.size());
  const std::optional<ScalingGrid> grid = ScalingOf(engine, options, model);
  const auto kept_sample =
      std::make_shared<ChoiceSample>(LoadSituations(engine, options, model, grid));
  ChoiceSample& sample = *kept_sample;
  const ChoiceBaseline baseline = DescribeTheData(engine, options, model, sample);
  if (IsLatentClassMixedLogit(options)) {
    return FitLatentClassMixedLogit(engine, options, model, sample, baseline, kept_constants);
  }
  if (IsLatentClassChoiceModel(options)) {
    return FitLatentClassChoiceModel(engine, options, model, sample, baseline, kept_constants);
  }
  RestrictedStart start = StartOfTheFit(engine, options, model, sample, baseline);
  const std::optional<EntropySupport>& entropy = options.choice->entropy;
  const Vector support =
      entropy ? EntropySupportPoints(entropy->error_points, sample.used()) : Vector{};
  const FitRequest request = RequestOfTheFit(options, model);
  // The fitted model predicts by the likelihoods, which keep the sample that they read.
  const std::shared_ptr<const ChoiceLikelihoods> kept_likelihoods(
      new ChoiceLikelihoods(engine, options, model, sample, request, support, start),
      [kept_sample](const ChoiceLikelihoods* likelihoods) { delete likelihoods; });
  const ChoiceLikelihoods& likelihoods = *kept_likelihoods;
  const FullModelFit* full = likelihoods.full();
  CheckStartCount(engine, model.utilities,
                  full ? full->start().values.size() - model.utilities.coefficients.size()
                       : model.error_parameters.size());
  if (options.discrete_choice->use) {
    if (model.random) return SimulateMixedLogit(engine, options, model, sample);
    return SimulateTheModel(engine, options, model, sample, likelihoods, start);
  }
  if (model.random) {
    return FitMixedLogit(engine, options, model, sample, baseline, likelihoods.fitted(), start,
                         request, kept_constants);
  }
  ChoiceFit fitted = FitTheModel(engine, options, model, sample, likelihoods, request, start);
  const double log_likelihood = fitted.fit.log_likelihood;
  // The steps after the fit take the estimates as fitted, which the report may show in another
  // form.
  const SituationPredictor predictor(likelihoods.fitted(),
                                     full ? full->NestValueColumns() : std::vector<size_t>{});
  const PredictedChoiceModel predicted{.model = model,
                                       .sample = sample,
                                       .predictor = predictor,
                                       .kind = KindOfModel(model),
                                       .estimates = fitted.fit.estimates,
                                       .covariance = fitted.fit.covariance,
                                       .full = full != nullptr};
  ReportTheModel(engine, options, model, sample, baseline, kept_likelihoods, std::move(fitted),
                 start, grid, simulated.active(), kept_constants, support);
  ReportAlternativeStatistics(engine, options, model, sample, predictor, predicted.estimates);
  RunChoiceModelPostEstimation(engine, options, predicted);
  if (options.discrete_choice->constants_only) kept.log_likelihood = log_likelihood;
}

// Until its search tells a status, a failure is that of a model that could not be set up.
void FitChoiceModel(Engine& engine, const ModelOptions& command) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues,
                           [&] { RunChoiceModel(engine, command); });
}

}  // namespace

void EstimateDiscreteChoiceModel(Engine& engine, const ModelOptions& command) {
  if (!command.discrete_choice->constants_only) return FitChoiceModel(engine, command);
  // ;ASC: the constants alone, then the command as typed, which follows a failure too.
  try {
    FitChoiceModel(engine, command);
  } catch (const CommandError&) {
    engine.out().WriteOutputLine("Could not fit constants only model.");
  }
  RunNestedCommand(engine, WithoutConstantsOnly(command));
}

}  // namespace rorode
