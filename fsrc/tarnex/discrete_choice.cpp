#include "tarnex/discrete_choice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "common/command.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/choice_options.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/mixture_options.h"
#include "common/output.h"
#include "common/scalar_table.h"
#include "common/verbs.h"
#include "criteria/likelihood_sums.h"
#include "estimation/fit_request.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/results/model_report.h"
#include "estimation/results/test_result.h"
#include "format/format.h"
#include "tarnex/choice_fit.h"
#include "tarnex/choice_refusals.h"
#include "tarnex/choice_report.h"
#include "tarnex/choice_results.h"
#include "tarnex/choice_start.h"
#include "tarnex/choice_tree.h"
#include "tarnex/data_scaling.h"
#include "tarnex/error_form_fit.h"
#include "tarnex/error_structure.h"
#include "tarnex/generalized_nested_logit_fit.h"
#include "tarnex/iia_test.h"
#include "tarnex/maximum_entropy.h"
#include "tarnex/nested_logit_fit.h"
#include "tarnex/panel_index.h"
#include "tarnex/scaling_search.h"
#include "tarnex/simulated_choices.h"
#include "tarnex/simulation_only.h"

namespace rorode {
namespace {

// The iteration limit of the multinomial logit that a tree starts from.
constexpr size_t kLogitIterationsBeforeTree = 50;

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

// What the command asks for, read once: the choice set, the tree and the stage of a two-step fit,
// the form of the random terms, and the utilities with the parameters that follow them.
struct ChoiceModel {
  ChoiceSet choices;
  ChoiceTree tree;
  bool generalized = false;
  // The two-step nested logit: the choice within the chosen branch, then among the nests.
  bool first_step = false;
  bool second_step = false;
  bool nested = false;
  ErrorForm form = ErrorForm::Logit;
  UtilitySpecification utilities;
  TermList scale_covariates;
  std::vector<ChoiceCoefficient> error_parameters;

  bool box_cox_logit() const { return !utilities.box_cox_lambdas.empty(); }
  bool choice_based() const { return !choices.population_shares.empty(); }
};

// The choice set, the tree and the model, and what of them cannot be fitted together.
ChoiceModel ReadChoiceModel(Engine& engine, const ModelOptions& options) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  ChoiceSet choices = ParseChoicesSpecification(
      engine, choice.choices, options.variables.lhs.size(), LargestChoiceSetSize(engine, options));
  const bool generalized = options.mixture->generalized_nested;
  ChoiceTree tree = ParseTreeSpecification(engine, choice.tree, choices, generalized);
  const bool first_step = choice.conditional;
  const bool second_step = choice.sequential && !first_step;
  if ((first_step || second_step) && (tree.branch_count() < 2 || generalized)) {
    FailNotAvailable(engine, "The two-step estimator of a tree of one branch or of GNLOGIT");
  }
  const bool nested = (tree.branch_count() > 1 && !first_step) || generalized;
  const ErrorForm form = ErrorFormOf(options);
  RefuseConflictingForms(engine, options, form, choices, tree);
  UtilitySpecification utilities = ParseUtilities(engine, options, choices, tree);
  if (nested) RefuseNestedFormsNotBuilt(engine, options);
  // Ranks are the logit of one level, of the alternatives alone and without population shares.
  if ((choice.ranks || choice.best_worst) &&
      (!utilities.nest_terms.empty() || choice.inclusive_values ||
       !choices.population_shares.empty())) {
    Fail(engine, Message::ChoiceRanksInTree,
         "RANK data can only be used for 1 level (nonested) models");
  }
  if (utilities.has_box_cox() && (generalized || first_step || second_step ||
                                  choice.random_regret || options.choice->entropy)) {
    FailNotAvailable(engine, IsBoxCoxLogit(options)
                                 ? "The Box-Cox logit in this form of the model"
                                 : "The Box-Cox transformation BCX() in this form of the model");
  }
  if (generalized && !utilities.nest_terms.empty()) {
    FailNotAvailable(engine, "Attributes of the nests of a generalised nested logit");
  }
  if (nested && !generalized && !IsBoxCoxLogit(options)) {
    AddScaleCovariates(engine, options, tree, utilities);
  }
  TermList scale_covariates = ScaleCovariatesOf(options, form);
  std::vector<ChoiceCoefficient> error_parameters =
      ErrorParameters(engine, options, form, choices, utilities.omitted, scale_covariates);
  return {.choices = std::move(choices),
          .tree = std::move(tree),
          .generalized = generalized,
          .first_step = first_step,
          .second_step = second_step,
          .nested = nested,
          .form = form,
          .utilities = std::move(utilities),
          .scale_covariates = std::move(scale_covariates),
          .error_parameters = std::move(error_parameters)};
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
  // Read on the first row of each situation.
  const TermList situation_terms =
      model.generalized ? AllocationCharacteristic(engine, options) : model.scale_covariates;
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
  const bool two_step = model.first_step || model.second_step;
  if (two_step && !std::holds_alternative<Choices>(sample.data.responses)) {
    FailNotAvailable(engine, "The two-step nested logit of counts, shares or ranks");
  }
  // The constants of the alternatives are no model of either step.
  if (two_step) sample.variable_sets = true;
  if (model.first_step) sample.data = ChoicesWithinTheChosenBranch(sample.data, model.tree);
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
  RestrictedStart start = StartOf(engine, options, utilities, baseline, model.error_parameters);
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

// The likelihoods of the command: the multinomial logit (or its maximum entropy form), and the
// tree or the form of random terms that is fitted from it, with their starts.
class ChoiceLikelihoods {
 public:
  ChoiceLikelihoods(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                    const ChoiceSample& sample, const FitRequest& request, const Vector& support,
                    RestrictedStart& start)
      : logit_model_(LogitModel(options, sample, support)),
        logit_(sample.data, *logit_model_, Units::Groups(sample.units, kSituationsPerThread),
               UtilityFormOf(options, model.utilities)) {
    const bool simulation_only = options.discrete_choice->use.has_value();
    if (!simulation_only) StartAtHeldLambdas(engine, logit_, model.utilities, request, start);
    if (model.nested) full_ = TreeFit(engine, options, model, sample, request, start);
    // The heteroscedastic and probit models follow the coefficients of the utilities with the
    // parameters of their random terms, and start from the multinomial logit too.
    if (model.form != ErrorForm::Logit) {
      error_model_ = ErrorModel(options, model.form, sample);
      if (!simulation_only) {
        StartFromTheLogit(engine, logit_, model.utilities.coefficients.size(), start);
      }
      error_.emplace(sample.data, *error_model_,
                     Units::Groups(sample.units, kSimulatedSituationsPerThread),
                     UtilityFormOf(options, model.utilities));
    }
  }
  ChoiceLikelihoods(const ChoiceLikelihoods&) = delete;
  ChoiceLikelihoods& operator=(const ChoiceLikelihoods&) = delete;

  // That of the model fitted.
  const SituationLikelihood& fitted() const {
    return full_ ? full_->likelihood() : error_ ? *error_ : logit_;
  }
  FullModelFit* full() const { return full_.get(); }
  bool of_random_terms() const { return error_.has_value(); }

 private:
  static std::unique_ptr<SituationModel> LogitModel(const ModelOptions& options,
                                                    const ChoiceSample& sample,
                                                    const Vector& support) {
    if (options.choice->entropy) return std::make_unique<EntropySituations>(sample.data, support);
    return std::make_unique<LogitSituations>(sample.data);
  }

  // A tree starts from the multinomial logit, fitted on the way, unless ;Start= gives its
  // coefficients, or every parameter.
  std::unique_ptr<FullModelFit> TreeFit(Engine& engine, const ModelOptions& options,
                                        const ChoiceModel& model, const ChoiceSample& sample,
                                        const FitRequest& request,
                                        const RestrictedStart& start) const {
    std::optional<Fit> first;
    if (!options.discrete_choice->use && !model.second_step && !start.given) {
      // Fitted whatever the iteration limit of the tree, so that ;Maxit=0 shows the tree there.
      FitRequest logit_request = request;
      logit_request.settings.maximum_iterations = kLogitIterationsBeforeTree;
      first = FitQuietly(engine, logit_, start, logit_request);
      if (!first) {
        Fail(engine, Message::ChoiceFitFailed, "Failure estimating DISCRETE CHOICE model.");
      }
    }
    const Vector& coefficients = first ? first->estimates : start.values;
    Units situations = Units::Groups(sample.units, kSituationsPerThread);
    if (model.generalized) {
      return std::make_unique<GeneralizedNestedLogitFit>(engine, options, model.tree, model.choices,
                                                         model.utilities, sample, start,
                                                         coefficients, std::move(situations));
    }
    std::unique_ptr<FirstStepOfTree> held;
    if (model.second_step) {
      held = HeldFirstStep(engine, sample, model.tree, coefficients.size(),
                           Units::Groups(sample.units, kSituationsPerThread));
    }
    auto tree = std::make_unique<NestedLogitFit>(engine, options, model.tree, model.utilities,
                                                 sample, start, coefficients, std::move(situations),
                                                 std::move(held));
    if (first) {
      FitRequest logit_request = request;
      logit_request.settings.maximum_iterations = kLogitIterationsBeforeTree;
      tree->StartWithTheNestsAttributes(engine, logit_request);
    }
    return tree;
  }

  std::unique_ptr<SituationModel> logit_model_;
  SituationLikelihood logit_;
  std::unique_ptr<FullModelFit> full_;
  std::unique_ptr<SituationModel> error_model_;
  std::optional<SituationLikelihood> error_;
};

// ;Use: the model at the previous estimates in place of a fit.
void SimulateTheModel(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                      const ChoiceSample& sample, const ChoiceLikelihoods& likelihoods,
                      const RestrictedStart& start) {
  constexpr std::array<std::string_view, 3> kTitles{"Discrete Choice (One Level) Model",
                                                    "Heteroskedastic Extreme Value Model",
                                                    "Multinomial Probit Model"};
  if (const FullModelFit* full = likelihoods.full()) {
    SimulateFromPreviousEstimates(engine, options, sample, likelihoods.fitted(),
                                  full->start().values.size(), full->title(), full);
    return;
  }
  SimulateFromPreviousEstimates(engine, options, sample, likelihoods.fitted(), start.values.size(),
                                kTitles[static_cast<size_t>(model.form)], nullptr);
}

// The fit, its covariance corrected once, and the line that the box shows of the correction.
struct ChoiceFit {
  Fit fit;
  std::optional<std::string> sandwich;
};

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

// The lines of the box after its fit table: the covariance, the tree, the scaling, LAMBDA, the
// simulated response, the regret form, the probit's panel and draws, and the test of IIA.
void AddNotesOfTheModel(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                        const ChoiceSample& sample, const ChoiceLikelihoods& likelihoods,
                        const ChoiceFit& fitted, const RestrictedStart& start,
                        const std::optional<ScalingGrid>& grid, bool simulated,
                        std::vector<std::string>& notes) {
  const Fit& fit = fitted.fit;
  const bool full = likelihoods.full() != nullptr;
  const bool choice_based = model.choice_based();
  const UtilitySpecification& utilities = model.utilities;
  // Before the closing line of the fit table.
  const auto add = [&](std::string line) { notes.insert(notes.end() - 1, std::move(line)); };
  if (fit.outer_product_fallback && (choice_based || !model.generalized)) {
    add(choice_based ? "Unable to correct for CBS.Used BHHH est."
                     : "BHHH estimator used for asymp. variance");
  }
  const bool iterated = options.settings.maximum_iterations > 0;
  if (full) {
    // The sandwich of a choice-based sample is made for clusters too, of the weighted scores.
    if (choice_based && !fit.outer_product_fallback && iterated) {
      add("CovMat corrected for choice based sample");
    }
    if (fitted.sandwich && options.covariance.robust) {
      add("Robust Covariance Matrix,  VC = <H>G<H>.");
    }
  } else if (fitted.sandwich) {
    add(*fitted.sandwich);
  }
  if (full) {
    add(format::Text("('The model has',I2,' levels. Model form: RU',I1)", TreeLevels(model.tree),
                     std::max(options.discrete_choice->normalization, 1)));
    if (model.generalized) add("GNL: Model uses random utility form RU1");
    for (std::string& line : likelihoods.full()->LevelNotes()) add(std::move(line));
    // At the start, the multinomial logit's estimates, the LM statistic tests the nesting.
    if (!model.generalized && !iterated) {
      add("Use LMSTAT to test for nesting structure");
      add("Degrees of freedom = no. of free IV parms");
    }
  }
  if (grid) add(format::Text("('Data scaling factor is   =',F13.5)", grid->scaling.factor));
  // The report of a tree, or of the heteroscedastic or probit model, says whether LAMBDA was
  // estimated.
  if (utilities.lambda) {
    const double lambda = fit.estimates[*utilities.lambda];
    add(full || likelihoods.of_random_terms()
            ? format::Text("('Box-Cox model. LAMBDA is ',A5,':',F11.5)",
                           start.is_fixed(*utilities.lambda) ? "fixed" : " free", lambda)
            : format::Text("('Box-Cox model. LAMBDA used is ',F11.5)", lambda));
  }
  if (simulated) {
    notes.push_back(
        format::Text("('LHS variable simulated: UIJ=',A8,' + uij')", sample.response_name));
    notes.emplace_back("Simulated outcome = j s.t. UIj = MAX(UIJ).");
  }
  if (options.discrete_choice->random_regret) {
    notes.emplace_back(">>> Random Regret Form of MNL Model <<<");
    notes.emplace_back("Behavioral Model: Minimum Random Regret");
  }
  if (model.form == ErrorForm::Logit && !model.nested) {
    const std::vector<std::string> iia = RunHausmanIiaTest(engine, model.choices, utilities, fit);
    notes.insert(notes.end(), iia.begin(), iia.end());
  }
  if (model.form == ErrorForm::Probit && ProbitPanelOf(options)) {
    add(format::Text("(A3,' model with panel has',I8,' groups')", "MNP",
                     sample.data.layout.individuals.size()));
    const Grouping& periods = options.panel.periods;
    add(periods.variable ? format::Text("('Variable number of obs./group =',A8)",
                                        TermName(engine.data(), Term(*periods.variable)))
                         : format::Text("('Fixed number of obsrvs./group= ',I8)", periods.size));
  }
  if (model.form == ErrorForm::Probit) {
    add(format::Text("('Replications for simulated probs. =',I4)", options.settings.draws));
    add("Used Halton sequences in simulations.");
  }
}

// The blocks of the table of estimates, and the labels that the kept estimates take in order.
struct ReportedParameters {
  ParameterLayout layout;
  std::vector<std::string> labels;
};

ReportedParameters ParametersOfTheReport(Engine& engine, const ModelOptions& options,
                                         const ChoiceModel& model, const FullModelFit* full) {
  const UtilitySpecification& utilities = model.utilities;
  // The lambdas of Box-Cox transforms are the last coefficients, which a tree shows after its own
  // parameters; LAMBDA of BCX() is among the betas of a plain logit.
  const std::vector<size_t> transformed =
      full ? utilities.box_cox_parameters() : utilities.box_cox_lambdas;
  ParameterBlock block{.role = BlockRole::Index};
  ParameterBlock lambdas{.heading =
                             model.box_cox_logit() ? "Box-Cox Transformation Parameters" : ""};
  ReportedParameters reported;
  std::vector<std::string>& labels = reported.labels;
  std::vector<std::string> lambda_labels;
  for (size_t k = 0; k < utilities.coefficients.size(); ++k) {
    const std::string& name = utilities.coefficients[k].label;
    const bool lambda = std::ranges::find(transformed, k) != transformed.end();
    (lambda ? lambdas : block).parameters.push_back({name, KeptLabel(engine, name)});
    (lambda ? lambda_labels : labels).push_back(name);
  }
  std::vector<ParameterBlock>& blocks = reported.layout.blocks;
  blocks = {block};
  if (model.box_cox_logit() || full || model.form != ErrorForm::Logit) {
    blocks.front().heading = "Attributes in the Utility Functions (beta)";
  }
  if (full) {
    for (ParameterBlock& nest_block : full->Blocks()) {
      for (ParameterName& name : nest_block.parameters) {
        labels.push_back(name.name);
        name.label = KeptLabel(engine, name.name);
      }
      blocks.push_back(std::move(nest_block));
    }
  }
  if (!lambdas.parameters.empty()) blocks.push_back(std::move(lambdas));
  labels.insert(labels.end(), lambda_labels.begin(), lambda_labels.end());
  const auto add_block = [&](std::string heading, size_t first, size_t count, BlockRole role) {
    ParameterBlock added{.heading = std::move(heading), .role = role};
    for (size_t k = first; k < first + count; ++k) {
      const std::string& label = model.error_parameters[k].label;
      added.parameters.push_back({label, KeptLabel(engine, label)});
    }
    blocks.push_back(std::move(added));
  };
  const size_t alternatives = model.choices.size();
  if (model.form == ErrorForm::ExtremeValue) {
    add_block("Scale Parameters of Extreme Value Distributions", 0, alternatives, BlockRole::Scale);
    if (!model.scale_covariates.empty()) {
      add_block("Heterogeneity in Scales of Ext.Value Distns.", alternatives,
                model.scale_covariates.size(), BlockRole::Variance);
    }
  }
  if (model.form == ErrorForm::Probit) {
    add_block("Std. Devs. of the Normal Distribution.", 0, alternatives, BlockRole::Scale);
    const size_t pairs = alternatives * (alternatives - 1) / 2;
    add_block("Correlations in the Normal Distribution", alternatives, pairs,
              BlockRole::Correlation);
    size_t next = alternatives + pairs;
    if (const std::optional<ProbitPanel> panel = ProbitPanelOf(options)) {
      if (panel->effects) {
        add_block("Std.Devs. for random effects", next, alternatives, BlockRole::Heterogeneity);
        add_block("Correlations of random effects", next + alternatives, pairs, BlockRole::Unnamed);
        next += alternatives + pairs;
      }
      if (panel->autocorrelation) {
        add_block("Autocorrelation coefficient(s)", next, alternatives, BlockRole::Unnamed);
      }
    }
  }
  for (const ChoiceCoefficient& parameter : model.error_parameters) {
    labels.push_back(parameter.label);
  }
  return reported;
}

// The box, the fit table and its notes, the estimates with their headings and the tables after
// them, and what the model keeps: B and VARB, its labels and what it keeps of each row.
void ReportTheModel(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                    const ChoiceSample& sample, const ChoiceBaseline& baseline,
                    const ChoiceLikelihoods& likelihoods, ChoiceFit fitted,
                    const RestrictedStart& start, const std::optional<ScalingGrid>& grid,
                    bool simulated, std::optional<double> kept_constants, const Vector& support) {
  Fit& fit = fitted.fit;
  const FullModelFit* full = likelihoods.full();
  const SituationLikelihood& likelihood = likelihoods.fitted();
  // By maximum entropy the criterion replaces the log likelihood, and its constants-only value
  // that of the constants.
  std::optional<EntropyStatistics> entropy_fit;
  std::optional<double> constants = kept_constants;
  if (options.choice->entropy) {
    entropy_fit = DescribeEntropyFit(sample, baseline, likelihood, support, fit.estimates);
    constants = entropy_fit->criterion[1];
  }
  // A tree starts from the multinomial logit's estimates, its inclusive value parameters at 1.
  std::optional<double> start_log_likelihood;
  if (full) {
    try {
      start_log_likelihood = LogLikelihoodAt(likelihood, full->start().values);
    } catch (const NotComputable&) {
      start_log_likelihood = std::numeric_limits<double>::quiet_NaN();
    }
  }
  FitNotes fit_notes = FitLines(options, sample, model.choices, model.utilities, baseline, fit,
                                constants, start_log_likelihood);
  std::vector<std::string> notes = std::move(fit_notes.lines);
  AddNotesOfTheModel(engine, options, model, sample, likelihoods, fitted, start, grid, simulated,
                     notes);
  const std::array<std::string_view, 3> titles{"Discrete choice (multinomial logit) model",
                                               "Heteroskedastic Extreme Value Model",
                                               "Multinomial Probit Model"};
  ModelSummary summary{
      .title = full                      ? full->title()
               : model.box_cox_logit()   ? "Box-Cox Nested Logit Model"
               : options.choice->entropy ? "Generalized Maximum Entropy LOGIT Estimator"
               : model.first_step        ? "Conditional logit model for choices only"
                                         : std::string(titles[static_cast<size_t>(model.form)]),
      .restricted =
          RestrictedModel{entropy_fit ? entropy_fit->criterion[2] : baseline.no_coefficients, 0},
      .notes = std::move(notes)};
  summary.sample = {.dependent = "Choice",
                    .weights = sample.weighted ? sample.units.weights.name() : "",
                    .observations = sample.used()};
  // What the model predicts is of the estimates as fitted; RU3 shows its branches' reciprocals.
  const Vector estimates = fit.estimates;
  if (full) full->ShowInItsForm(fit);
  ModelReport report = LikelihoodReport(engine, options, sample.units, fit, summary);
  ReportedParameters reported = ParametersOfTheReport(engine, options, model, full);
  report.table.layout = std::move(reported.layout);
  if (model.form == ErrorForm::Probit) {
    report.third_matrix = NamedMatrix{
        "OMEGA", ProbitCovarianceMatrix(
                     VectorView(fit.estimates).subspan(model.utilities.coefficients.size()),
                     model.choices.size())};
  }
  report.table.dependent = sample.response_name;
  const std::array<std::string_view, 3> short_names{"CondLogt", "HetExVlu", "MltProbt"};
  report.short_name = full ? full->short_name()
                      : model.box_cox_logit()
                          ? "B-CLogit"
                          : std::string(short_names[static_cast<size_t>(model.form)]);
  report.statistics = {{"Log L", fit.log_likelihood}};
  if (fit_notes.pseudo_r_squared) {
    report.scalars.others.push_back({"PSEUDOR2", *fit_notes.pseudo_r_squared});
  }
  ReportAndStore(engine, options, report);
  engine.table<KeptChoiceEstimates>() = {reported.labels, fit.estimates};
  if (full) {
    Fit as_fitted = fit;
    as_fitted.estimates = estimates;
    full->ReportAfterEstimates(engine, as_fitted);
  }
  if (entropy_fit) {
    ReportEntropyFit(engine, *entropy_fit, support.size(), model.utilities.coefficients.size(),
                     model.choices.size(), sample.used());
  }
  KeepRowResults(engine, options, sample, likelihood, estimates, full);
}

// One run of the command; with ;ASC, of the constants alone.
void FitChoiceModel(Engine& engine, const ModelOptions& command) {
  const ModelOptions options = SetAsideBesideBoxCoxLogit(command);
  // What a run with ;ASC kept serves only the command that it runs next.
  KeptConstantsOnly& kept = engine.table<KeptConstantsOnly>();
  const std::optional<double> kept_constants = std::exchange(kept.log_likelihood, std::nullopt);
  RefuseModelsNotBuilt(engine, options);
  WarnOfStepsNotTaken(engine, options);
  CreatePanelIndexVariables(engine);
  const ChoiceModel model = ReadChoiceModel(engine, options);
  const SimulatedChoices simulated(engine, options, model.choices.size());
  const std::optional<ScalingGrid> grid = ScalingOf(engine, options, model);
  ChoiceSample sample = LoadSituations(engine, options, model, grid);
  const ChoiceBaseline baseline = DescribeTheData(engine, options, model, sample);
  RestrictedStart start = StartOfTheFit(engine, options, model, sample, baseline);
  const std::optional<EntropySupport>& entropy = options.choice->entropy;
  const Vector support =
      entropy ? EntropySupportPoints(entropy->error_points, sample.used()) : Vector{};
  const FitRequest request = RequestOfTheFit(options, model);
  const ChoiceLikelihoods likelihoods(engine, options, model, sample, request, support, start);
  const FullModelFit* full = likelihoods.full();
  CheckStartCount(engine, model.utilities,
                  full ? full->start().values.size() - model.utilities.coefficients.size()
                       : model.error_parameters.size());
  if (options.discrete_choice->use) {
    return SimulateTheModel(engine, options, model, sample, likelihoods, start);
  }
  ChoiceFit fitted = FitTheModel(engine, options, model, sample, likelihoods, request, start);
  const double log_likelihood = fitted.fit.log_likelihood;
  ReportTheModel(engine, options, model, sample, baseline, likelihoods, std::move(fitted), start,
                 grid, simulated.active(), kept_constants, support);
  if (options.discrete_choice->constants_only) kept.log_likelihood = log_likelihood;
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
