#include "tarnex/choice_model_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/choice_options.h"
#include "common/options/discrete_choice_options.h"
#include "criteria/likelihood_sums.h"
#include "estimation/results/model_report.h"
#include "format/format.h"
#include "tarnex/choice_predictions.h"
#include "tarnex/choice_report.h"
#include "tarnex/choice_results.h"
#include "tarnex/error_form_fit.h"
#include "tarnex/error_structure.h"
#include "tarnex/iia_test.h"
#include "tarnex/maximum_entropy.h"

namespace rorode {
namespace {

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
  if (full) {
    for (std::string& line : likelihoods.full()->CovariateNotes()) add(std::move(line));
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

}  // namespace

// The box, the fit table and its notes, the estimates with their headings and the tables after
// them, and what the model keeps: B and VARB, its labels, its fitted model, which predicts by the
// likelihoods that it keeps, and what it keeps of each row.
void ReportTheModel(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                    const ChoiceSample& sample, const ChoiceBaseline& baseline,
                    std::shared_ptr<const ChoiceLikelihoods> kept_likelihoods, ChoiceFit fitted,
                    const RestrictedStart& start, const std::optional<ScalingGrid>& grid,
                    bool simulated, std::optional<double> kept_constants, const Vector& support) {
  const ChoiceLikelihoods& likelihoods = *kept_likelihoods;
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
  // A tree starts from the multinomial logit's estimates, its inclusive value parameters at 1; the
  // heteroscedastic, probit and Box-Cox logit models from the logit too, and their fit tables
  // compare with the start as well.
  std::optional<double> start_log_likelihood;
  if (full) {
    try {
      start_log_likelihood = LogLikelihoodAt(likelihood, full->start().values);
    } catch (const NotComputable&) {
      start_log_likelihood = std::numeric_limits<double>::quiet_NaN();
    }
  } else if (model.form != ErrorForm::Logit || model.box_cox_logit()) {
    start_log_likelihood = fit.start_log_likelihood;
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
  const SymmetricMatrix covariance = fit.covariance;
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
  // A model fitted after the multinomial logit keeps its fit against no coefficients and the
  // constants too.
  if (full || model.form != ErrorForm::Logit || model.box_cox_logit()) {
    KeepFitStatistics(report, fit.log_likelihood, baseline, constants, fit_notes);
  } else {
    report.statistics = {{"Log L", fit.log_likelihood}};
    if (fit_notes.pseudo_r_squared) {
      report.scalars.others.push_back({"PSEUDOR2", *fit_notes.pseudo_r_squared});
    }
  }
  // Kept with its parameters and their layout for later commands and project files. What it
  // predicts is of whole situations, by the model that the likelihood sums, at the estimates as
  // fitted. Where the likelihood reads the data as they were gathered, the record keeps how to read
  // them again in place of the attributes and the values of each situation.
  const ChoiceReading* reading = sample.reading && &likelihood.data() == &sample.data &&
                                         sample.rows.size() == sample.data.layout.row_count()
                                     ? &*sample.reading
                                     : nullptr;
  const std::vector<size_t> nest_columns = full ? full->NestValueColumns() : std::vector<size_t>{};
  FittedModel kept{
      .record = {.kind = PredictionKind::ChoiceAmongAlternatives,
                 .index = reading ? reading->inputs : TermList{},
                 .situations = StoreSituations(likelihood, sample.rows, reading, nest_columns)}};
  kept.predictions.situations = PredictSituations(kept_likelihoods, likelihood, sample.rows);
  if (estimates != fit.estimates) {
    kept.parameters = estimates;
    kept.covariance = covariance;
    // As fitted, the lambdas of Box-Cox transforms are the last coefficients, before the tree's
    // parameters, which the table shows first.
    if (!model.utilities.box_cox_parameters().empty()) {
      kept.layout = report.table.layout;
      std::vector<ParameterBlock>& blocks = kept.layout.blocks;
      std::rotate(blocks.begin() + 1, blocks.end() - 1, blocks.end());
    }
  }
  const SituationPredictions predictions = kept.predictions.situations;
  report.fitted = std::move(kept);
  ReportAndStore(engine, options, report);
  engine.table<KeptChoiceEstimates>() = {reported.labels, fit.estimates};
  if (full) {
    Fit as_fitted = fit;
    as_fitted.estimates = estimates;
    full->ReportAfterEstimates(engine, as_fitted);
  }
  if (entropy_fit) {
    const size_t of_shares = ConstantsOfShares(baseline);
    ReportEntropyFit(engine, *entropy_fit, support.size(),
                     fit.free_count > of_shares ? fit.free_count - of_shares : 0,
                     model.choices.size(), sample.used());
  }
  KeepRowResults(engine, options, sample, predictions, estimates, full != nullptr);
}

}  // namespace rorode
