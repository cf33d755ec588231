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

// One run of the command; with ;ASC, of the constants alone.
void FitChoiceModel(Engine& engine, const ModelOptions& command) {
  const ModelOptions options = SetAsideBesideBoxCoxLogit(command);
  // What a run with ;ASC kept serves only the command that it runs next.
  KeptConstantsOnly& kept = engine.table<KeptConstantsOnly>();
  const std::optional<double> kept_constants = std::exchange(kept.log_likelihood, std::nullopt);
  RefuseModelsNotBuilt(engine, options);
  WarnOfStepsNotTaken(engine, options);
  CreatePanelIndexVariables(engine);
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  const ChoiceSet choices = ParseChoicesSpecification(
      engine, choice.choices, options.variables.lhs.size(), LargestChoiceSetSize(engine, options));
  const bool generalized = options.mixture->generalized_nested;
  const ChoiceTree tree = ParseTreeSpecification(engine, choice.tree, choices, generalized);
  // The two-step nested logit: the choice within the chosen branch, then among the nests.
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
  const TermList scale_covariates = ScaleCovariatesOf(options, form);
  const std::vector<ChoiceCoefficient> error_parameters =
      ErrorParameters(engine, options, form, choices, utilities.omitted, scale_covariates);
  const SimulatedChoices simulated(engine, options, choices.size());
  std::optional<ScalingGrid> grid;
  // A nested tree runs without the grid of scaling factors.
  if (choice.scale && !nested) {
    grid = ParseScalingSpecification(engine, *choice.scale, choices, options.variables.lhs.front());
    grid->scaling.factor = BestScalingFactor(engine, options, choices, utilities, *grid);
  }
  // Read on the first row of each situation.
  const TermList situation_terms =
      generalized ? AllocationCharacteristic(engine, options) : scale_covariates;
  ChoiceSample sample = GatherChoiceSample(engine, options, choices, utilities,
                                           grid ? grid->scaling : DataScaling{}, situation_terms);
  if (form == ErrorForm::Probit && ProbitPanelOf(options) &&
      !IsIndividualChoice(sample.data.responses)) {
    Fail(engine, Message::ChoicePanelNotOfIndividualChoices,
         "Multiple observation RPL/MNP/LCM data must be individual");
  }
  ReportSkippedSituations(engine, options, sample);
  ReportIgnoredAttributes(engine, utilities, sample);
  CheckRanks(engine, sample);
  if ((first_step || second_step) && !std::holds_alternative<Choices>(sample.data.responses)) {
    FailNotAvailable(engine, "The two-step nested logit of counts, shares or ranks");
  }
  // The constants of the alternatives are no model of either step.
  if (first_step || second_step) sample.variable_sets = true;
  if (first_step) sample.data = ChoicesWithinTheChosenBranch(sample.data, tree);

  ChoiceBaseline baseline = DescribeChoices(sample);
  // Without coefficients a tree makes every node present equally likely at each of its levels.
  if (second_step) {
    baseline.no_coefficients = NoCoefficientsAmongBranches(sample, tree);
  } else if (nested && !generalized) {
    baseline.no_coefficients = NoCoefficientsOfTree(sample, tree);
  }
  if (choice.show_tree) {
    ShowModelSpecificationTable(engine, choices, utilities);
    ShowTreeStructure(engine, tree, choices, utilities, baseline, generalized);
  }
  const bool choice_based = !choices.population_shares.empty();
  if (choice_based) sample.data.alternative_weights = ChoiceBasedWeights(choices, baseline);

  RestrictedStart start = StartOf(engine, options, utilities, baseline, error_parameters);
  // The heteroscedastic and probit models take BCX with LAMBDA held.
  if (utilities.lambda && form != ErrorForm::Logit && !start.is_fixed(*utilities.lambda)) {
    FailNotAvailable(engine, "The Box-Cox transformation BCX() with LAMBDA estimated in this form");
  }
  if (start.Map().free_count() == 0) {
    Fail(engine, Message::ChoiceNoFreeParameters, "Model has no free parameters among slopes!");
  }
  const bool simulation_only = choice.use.has_value();
  const bool box_cox_logit = !utilities.box_cox_lambdas.empty();
  if (options.settings.maximum_iterations > 0 && !simulation_only &&
      sample.used() < start.Map().free_count() + 2) {
    // Situations are skipped where a transformed value is not positive.
    if (utilities.has_box_cox()) {
      ReportNumberedMessage(engine, Message::ChoiceBoxCoxOfZero,
                            "Using Box-Cox function on a variable that equals 0?");
    }
    Fail(engine, Message::ChoiceTooFewObservations,
         "Insufficient valid observations to fit a model");
  }

  const bool regret = choice.random_regret;
  if (regret && (!IsIndividualChoice(sample.data.responses))) {
    Fail(engine, Message::ChoiceRegretData,
         "Minimum Random Regret may not use ranks or frequency data");
  }
  // By maximum entropy the criterion replaces the log likelihood, and its constants-only value
  // that of the constants.
  const std::optional<EntropySupport>& entropy = options.choice->entropy;
  if (entropy && !IsIndividualChoice(sample.data.responses)) {
    Fail(engine, Message::ChoiceNeedsIndividualData,
         "GME Estimator can only be used with individual data.");
  }
  const Vector support =
      entropy ? EntropySupportPoints(entropy->error_points, sample.used()) : Vector{};
  std::unique_ptr<SituationModel> model;
  if (entropy) {
    model = std::make_unique<EntropySituations>(sample.data, support);
  } else {
    model = std::make_unique<LogitSituations>(sample.data);
  }
  const SituationLikelihood logit(sample.data, *model,
                                  Units::Groups(sample.units, kSituationsPerThread),
                                  UtilityFormOf(options, utilities));
  // The covariance is corrected below, once: for clusters, or else by White's sandwich.
  FitRequest request = FitRequest::From(options);
  request.covariance.sandwich = false;
  request.covariance.information = Curvature::Hessian;
  request.covariance.falls_back_to_outer_product = true;
  // The regret form is searched by BFGS; its covariance is the inverse of the expected information.
  if (regret) request.Prefer(SearchMethod::Bfgs);
  // So are the heteroscedastic and probit models, whose curvature is the outer product of the
  // gradients, which then gives their covariance.
  if (form != ErrorForm::Logit) request.Prefer(SearchMethod::Bfgs);
  // The Box-Cox logit is searched with its exact Hessian, but its covariance is the inverse of the
  // outer product of the situations' scores.
  if (!utilities.box_cox_lambdas.empty()) request.covariance.information = Curvature::OuterProduct;
  if (!simulation_only) StartAtHeldLambdas(engine, logit, utilities, request, start);
  EstimationSample units = sample.units;
  units.clusters.reset();
  // A tree starts from the multinomial logit, fitted on the way, unless ;Start= gives its
  // coefficients, or every parameter.
  std::unique_ptr<FullModelFit> full;
  if (nested) {
    std::optional<Fit> first;
    if (!simulation_only && !second_step && !start.given) {
      // Fitted whatever the iteration limit of the tree, so that ;Maxit=0 shows the tree there.
      FitRequest logit_request = request;
      logit_request.settings.maximum_iterations = kLogitIterationsBeforeTree;
      first = FitQuietly(engine, logit, start, logit_request);
      if (!first)
        Fail(engine, Message::ChoiceFitFailed, "Failure estimating DISCRETE CHOICE model.");
    }
    const Vector& coefficients = first ? first->estimates : start.values;
    Units situations = Units::Groups(sample.units, kSituationsPerThread);
    std::unique_ptr<FirstStepOfTree> held;
    if (second_step) {
      held = HeldFirstStep(engine, sample, tree, coefficients.size(),
                           Units::Groups(sample.units, kSituationsPerThread));
    }
    if (generalized) {
      full = std::make_unique<GeneralizedNestedLogitFit>(engine, options, tree, choices, utilities,
                                                         sample, start, coefficients,
                                                         std::move(situations));
    } else {
      full = std::make_unique<NestedLogitFit>(engine, options, tree, utilities, sample, start,
                                              coefficients, std::move(situations), std::move(held));
    }
  }
  // The heteroscedastic and probit models follow the coefficients of the utilities with the
  // parameters of their random terms, and start from the multinomial logit too.
  std::unique_ptr<SituationModel> error_model;
  std::optional<SituationLikelihood> error_likelihood;
  if (form != ErrorForm::Logit) {
    error_model = ErrorModel(options, form, sample);
    if (!simulation_only) StartFromTheLogit(engine, logit, utilities.coefficients.size(), start);
    // A simulated probability is worth a thread in fewer situations.
    error_likelihood.emplace(sample.data, *error_model,
                             Units::Groups(sample.units, kSimulatedSituationsPerThread),
                             UtilityFormOf(options, utilities));
  }
  CheckStartCount(
      engine, utilities,
      full ? full->start().values.size() - utilities.coefficients.size() : error_parameters.size());
  const SituationLikelihood& likelihood = full               ? full->likelihood()
                                          : error_likelihood ? *error_likelihood
                                                             : logit;
  if (simulation_only) {
    constexpr std::array<std::string_view, 3> kTitles{"Discrete Choice (One Level) Model",
                                                      "Heteroskedastic Extreme Value Model",
                                                      "Multinomial Probit Model"};
    if (full) {
      return SimulateFromPreviousEstimates(engine, options, sample, likelihood,
                                           full->start().values.size(), full->title(), full.get());
    }
    return SimulateFromPreviousEstimates(engine, options, sample, likelihood, start.values.size(),
                                         kTitles[static_cast<size_t>(form)], nullptr);
  }
  ReportSingularCovarianceAs(request.covariance, full || error_likelihood || box_cox_logit, tree);
  Fit fit =
      FitByMaximumLikelihood(engine, request, units, likelihood, full ? full->start() : start);
  const std::optional<std::string> sandwich =
      CorrectChoiceCovariance(options, sample, likelihood, choice_based, fit);
  if (const std::optional<ProbitPanel> panel = ProbitPanelOf(options);
      form == ErrorForm::Probit && panel && panel->effects) {
    TurnEffectDeviations(choices.size(), utilities.coefficients.size(), fit.estimates,
                         fit.covariance);
  }

  std::optional<EntropyStatistics> entropy_fit;
  std::optional<double> constants = kept_constants;
  if (entropy) {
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
  FitNotes fit_notes =
      FitLines(options, sample, choices, utilities, baseline, fit, constants, start_log_likelihood);
  std::vector<std::string> notes = std::move(fit_notes.lines);
  if (fit.outer_product_fallback && (choice_based || !generalized)) {
    notes.insert(notes.end() - 1, choice_based ? "Unable to correct for CBS.Used BHHH est."
                                               : "BHHH estimator used for asymp. variance");
  }
  if (sandwich && full) {
    if (choice_based) notes.insert(notes.end() - 1, "CovMat corrected for choice based sample");
    if (options.covariance.robust) {
      notes.insert(notes.end() - 1, "Robust Covariance Matrix,  VC = <H>G<H>.");
    }
  } else if (sandwich) {
    notes.insert(notes.end() - 1, *sandwich);
  }
  if (full) {
    notes.insert(notes.end() - 1,
                 format::Text("('The model has',I2,' levels. Model form: RU',I1)", TreeLevels(tree),
                              std::max(choice.normalization, 1)));
    if (generalized) notes.insert(notes.end() - 1, "GNL: Model uses random utility form RU1");
  }
  if (grid) {
    notes.insert(notes.end() - 1,
                 format::Text("('Data scaling factor is   =',F13.5)", grid->scaling.factor));
  }
  // The report of a tree, or of the heteroscedastic or probit model, says whether LAMBDA was
  // estimated.
  if (utilities.lambda) {
    const double lambda = fit.estimates[*utilities.lambda];
    notes.insert(notes.end() - 1,
                 full || error_likelihood
                     ? format::Text("('Box-Cox model. LAMBDA is ',A5,':',F11.5)",
                                    start.is_fixed(*utilities.lambda) ? "fixed" : " free", lambda)
                     : format::Text("('Box-Cox model. LAMBDA used is ',F11.5)", lambda));
  }
  if (simulated.active()) {
    notes.push_back(
        format::Text("('LHS variable simulated: UIJ=',A8,' + uij')", sample.response_name));
    notes.emplace_back("Simulated outcome = j s.t. UIj = MAX(UIJ).");
  }
  if (regret) {
    notes.emplace_back(">>> Random Regret Form of MNL Model <<<");
    notes.emplace_back("Behavioral Model: Minimum Random Regret");
  }
  if (form == ErrorForm::Logit && !nested) {
    const std::vector<std::string> iia = RunHausmanIiaTest(engine, choices, utilities, fit);
    notes.insert(notes.end(), iia.begin(), iia.end());
  }

  const std::array<std::string_view, 3> titles{"Discrete choice (multinomial logit) model",
                                               "Heteroskedastic Extreme Value Model",
                                               "Multinomial Probit Model"};
  if (form == ErrorForm::Probit && ProbitPanelOf(options)) {
    notes.insert(notes.end() - 1, format::Text("(A3,' model with panel has',I8,' groups')", "MNP",
                                               sample.data.layout.individuals.size()));
    const Grouping& periods = options.panel.periods;
    notes.insert(notes.end() - 1,
                 periods.variable
                     ? format::Text("('Variable number of obs./group =',A8)",
                                    TermName(engine.data(), Term(*periods.variable)))
                     : format::Text("('Fixed number of obsrvs./group= ',I8)", periods.size));
  }
  if (form == ErrorForm::Probit) {
    notes.insert(notes.end() - 1, format::Text("('Replications for simulated probs. =',I4)",
                                               options.settings.draws));
    notes.insert(notes.end() - 1, "Used Halton sequences in simulations.");
  }
  ModelSummary summary{
      .title = full            ? full->title()
               : box_cox_logit ? "Box-Cox Nested Logit Model"
               : entropy       ? "Generalized Maximum Entropy LOGIT Estimator"
               : first_step    ? "Conditional logit model for choices only"
                               : std::string(titles[static_cast<size_t>(form)]),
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
  // The lambdas of Box-Cox transforms are the last coefficients, which a tree shows after its own
  // parameters; LAMBDA of BCX() is among the betas of a plain logit.
  const std::vector<size_t> transformed =
      full ? utilities.box_cox_parameters() : utilities.box_cox_lambdas;
  ParameterBlock block{.role = BlockRole::Index};
  ParameterBlock lambdas{.heading = box_cox_logit ? "Box-Cox Transformation Parameters" : ""};
  std::vector<std::string> labels;
  std::vector<std::string> lambda_labels;
  for (size_t k = 0; k < utilities.coefficients.size(); ++k) {
    const std::string& name = utilities.coefficients[k].label;
    const bool lambda = std::ranges::find(transformed, k) != transformed.end();
    (lambda ? lambdas : block).parameters.push_back({name, KeptLabel(engine, name)});
    (lambda ? lambda_labels : labels).push_back(name);
  }
  report.table.layout = {block};
  if (box_cox_logit || full) {
    report.table.layout.blocks.front().heading = "Attributes in the Utility Functions (beta)";
  }
  if (full) {
    for (ParameterBlock& nest_block : full->Blocks()) {
      for (ParameterName& name : nest_block.parameters) {
        labels.push_back(name.name);
        name.label = KeptLabel(engine, name.name);
      }
      report.table.layout.blocks.push_back(std::move(nest_block));
    }
  }
  if (!lambdas.parameters.empty()) report.table.layout.blocks.push_back(std::move(lambdas));
  labels.insert(labels.end(), lambda_labels.begin(), lambda_labels.end());
  const auto add_block = [&](std::string heading, size_t first, size_t count, BlockRole role) {
    ParameterBlock added{.heading = std::move(heading), .role = role};
    for (size_t k = first; k < first + count; ++k) {
      const std::string& label = error_parameters[k].label;
      added.parameters.push_back({label, KeptLabel(engine, label)});
    }
    report.table.layout.blocks.push_back(std::move(added));
  };
  const size_t alternatives = choices.size();
  if (form != ErrorForm::Logit) {
    report.table.layout.blocks.front().heading = "Attributes in the Utility Functions (beta)";
  }
  if (form == ErrorForm::ExtremeValue) {
    add_block("Scale Parameters of Extreme Value Distributions", 0, alternatives, BlockRole::Scale);
    if (!scale_covariates.empty()) {
      add_block("Heterogeneity in Scales of Ext.Value Distns.", alternatives,
                scale_covariates.size(), BlockRole::Variance);
    }
  }
  if (form == ErrorForm::Probit) {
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
    report.third_matrix = NamedMatrix{
        "OMEGA",
        ProbitCovarianceMatrix(VectorView(fit.estimates).subspan(utilities.coefficients.size()),
                               alternatives)};
  }
  for (const ChoiceCoefficient& parameter : error_parameters) labels.push_back(parameter.label);
  report.table.dependent = sample.response_name;
  const std::array<std::string_view, 3> short_names{"CondLogt", "HetExVlu", "MltProbt"};
  report.short_name = full            ? full->short_name()
                      : box_cox_logit ? "B-CLogit"
                                      : std::string(short_names[static_cast<size_t>(form)]);
  report.statistics = {{"Log L", fit.log_likelihood}};
  if (fit_notes.pseudo_r_squared) {
    report.scalars.others.push_back({"PSEUDOR2", *fit_notes.pseudo_r_squared});
  }
  ReportAndStore(engine, options, report);
  engine.table<KeptChoiceEstimates>() = {labels, fit.estimates};
  if (full) {
    Fit fitted = fit;
    fitted.estimates = estimates;
    full->ReportAfterEstimates(engine, fitted);
  }
  if (entropy_fit) {
    ReportEntropyFit(engine, *entropy_fit, support.size(), utilities.coefficients.size(),
                     choices.size(), sample.used());
  }
  KeepRowResults(engine, options, sample, likelihood, estimates, full.get());

  if (choice.constants_only) kept.log_likelihood = fit.log_likelihood;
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
