/*
 * Estimates a mixture of choice models in which each individual belongs to one of several classes,
 * and reports and keeps the results. The situations' likelihoods, in utility or regret form and
 * with or without a tree, are built first and joined in one likelihood over the classes.
 * EstimateMixture then works through the callbacks of a recipe: a pooled logit, start values made
 * from it, and a report. With ;Use the estimates of the previous model take the place of the
 * search. Both routes end in the same steps, which keep the results of rows and individuals and
 * run the post-estimation.
 */
#include "tarnex/latent_class_choice.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/options/mixture_options.h"
#include "common/output.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/estimate_mixture.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/results/model_report.h"
#include "format/format.h"
#include "likelihoods/situations/choice_situations.h"
#include "numerics/linear_algebra.h"
#include "tarnex/alternative_statistics.h"
#include "tarnex/choice_post_estimation.h"
#include "tarnex/choice_predictions.h"
#include "tarnex/choice_refusals.h"
#include "tarnex/choice_report.h"
#include "tarnex/choice_results.h"
#include "tarnex/latent_class_choice_results.h"
#include "tarnex/latent_class_choice_start.h"
#include "tarnex/nested_logit_fit.h"
#include "tarnex/simulation_only.h"

namespace rorode {

// A latent class command that also asks for the generalised nested form is not taken here.
// `options.mixture` must be set before the call.
bool IsLatentClassChoiceModel(const ModelOptions& options) {
  const MixtureOptions& mixture = *options.mixture;
  return mixture.kind == MixtureKind::LatentClass && !mixture.generalized_nested;
}

namespace {
// The order decides between forms that occur together: a structure both scaled and of attendance
// takes the scaled title. Regret classes do not alter the title; LatentClassNotes tells of them.
std::string ModelTitle(const ClassStructure& structure) {
  if (structure.scaled) return "Scaled Latent Class MNL Model";
  if (structure.attended) return "Endog. Attrib. Choice LC Model";
  return "Latent Class Logit Model";
}

// The blocks cut up the parameter vector in the order in which the likelihood lays it out, and
// `labels` must have an entry for each parameter. With 2 scaled classes, 3 coefficients and 1
// characteristic, the coefficients are 0-2 and 3-5, the class probabilities 6 and 7, and the
// scales 8-9.
std::vector<ParameterBlock> BlocksOf(Engine& engine, const LatentClassChoiceLikelihood& likelihood,
                                     const ClassStructure& structure,
                                     const std::vector<std::string>& labels) {
  const size_t classes = structure.classes;
  const size_t k = likelihood.coefficient_count();
  const size_t z = likelihood.characteristic_count();
  std::vector<ParameterBlock> blocks;
  const auto add = [&](std::string heading, size_t first, size_t count, BlockRole role) {
    ParameterBlock block{.heading = std::move(heading), .role = role};
    for (size_t j = first; j < first + count; ++j) {
      block.parameters.push_back({labels[j], KeptLabel(engine, labels[j])});
    }
    blocks.push_back(std::move(block));
  };
  // The regret classes are the last ones, so with 3 classes of which 1 minimises regret, only the
  // third heading says so. Just the first class's block has the Index role.
  for (size_t c = 0; c < classes; ++c) {
    add(format::Text("('Random ',A7,' parameters in latent class -->>',I3)",
                     likelihood.is_regret_class(c) ? "regret " : "utility", c + 1),
        c * k, k, c == 0 ? BlockRole::Index : BlockRole::Unnamed);
  }
  for (size_t c = 0; c < classes; ++c) {
    add(format::Text("('This is THETA(',I2.2,') in class probability model.')", c + 1),
        likelihood.first_membership() + c * z, z, BlockRole::Unnamed);
  }
  if (structure.scaled) {
    add("Scale Factors for Class Taste Parameters", likelihood.first_scale(), classes,
        BlockRole::Scale);
  }
  return blocks;
}

}  // namespace

std::vector<std::string> LatentClassNotes(Engine& engine, const ModelOptions& options,
                                          const ChoiceSample& sample,
                                          const ClassStructure& structure,
                                          const Vector& average_priors, const Fit& fit) {
  std::vector<std::string> notes;
  if (fit.outer_product_fallback) notes.emplace_back("BHHH estimator used for asymp. variance");
  notes.push_back(format::Text("('Number of latent classes = ',I12)", structure.classes));
  constexpr size_t kClassesShown = 6;
  // Six probabilities of six columns after the three blanks make a line of 39; with more classes
  // the averages are left out of the box.
  if (structure.classes <= kClassesShown) {
    notes.emplace_back("Average Class Probabilities");
    std::string line = "   ";
    for (const double p : average_priors) line += format::Text("(F6.3)", p);
    notes.push_back(line);
  }
  const Grouping& periods = options.panel.periods;
  if (periods.variable || periods.size > 0) {
    notes.push_back(format::Text("(A3,' model with panel has',I8,' groups')", "LCM",
                                 sample.data.layout.individuals.size()));
    // A grouping variable takes precedence over a fixed size, which is printed only when there is
    // no variable.
    notes.push_back(periods.variable
                        ? format::Text("('Variable number of obs./group =',A8)",
                                       TermName(engine.data(), Term(*periods.variable)))
                        : format::Text("('Fixed number of obsrvs./group= ',I8)", periods.size));
  }
  if (structure.regret_classes > 0) {
    notes.emplace_back("Behavioral Model: Minimum Random Regret");
  }
  return notes;
}

void FitLatentClassChoiceModel(Engine& engine, const ModelOptions& options,
                               const ChoiceModel& model, const ChoiceSample& sample,
                               const ChoiceBaseline& baseline,
                               std::optional<double> kept_constants) {
  const UtilitySpecification& utilities = model.utilities;
  // A tree with a single branch counts as no tree, and the plain logit is used.
  const bool nested = model.tree.branch_count() > 1;
  if (nested) {
    // The pair of held parameters below relies on there being exactly one limb and one trunk. The
    // test of the limbs can look at the first trunk alone, since more than one has already been
    // refused.
    if (model.tree.trunks.size() > 1 || model.tree.trunks.front().limbs.size() > 1) {
      Fail(engine, Message::ChoiceLatentClassLevels, "Latent class TARNEX allows only two levels.");
    }
    if (!model.scale_covariates.empty()) {
      FailNotAvailable(engine, "The heteroscedastic latent class form of a nested logit");
    }
  }
  if (!std::holds_alternative<Choices>(sample.data.responses) && options.discrete_choice->ranks) {
    Fail(engine, Message::ChoiceConflictingKinds,
         "Ranks data may not be used with with HEV/MNP/GNL/LCM/NLRP model");
  }
  const ClassStructure structure = StructureOf(engine, options, utilities.coefficients.size());
  // When every class minimises regret, `utility` itself takes the regret form and no second
  // likelihood is built. Of 3 classes, 1 regret class needs both forms, while 0 or 3 need one.
  const bool regret_only = structure.regret_classes == structure.classes;
  const LogitSituations logit_model(sample.data);
  // The unit is the individual and not the situation: the class is the same in all of an
  // individual's situations, so the mixing is over their joint probability.
  const Units individuals = Units::Groups(sample.units, kSituationsPerThread / 8);
  const SituationLikelihood utility(sample.data, logit_model, individuals,
                                    regret_only ? UtilityForm::RandomRegret : UtilityForm::Linear);
  std::optional<SituationLikelihood> regret;
  if (structure.regret_classes > 0 && !regret_only) {
    regret.emplace(sample.data, logit_model, individuals, UtilityForm::RandomRegret);
  }
  // Of a tree, each class's choices follow the nested logit, with parameters of its own; the
  // multinomial logit starts their coefficients, and the tree's fit the rest.
  ClassTree tree;
  Vector held;
  size_t held_at = 0;
  // Stays empty without a tree, so each use of it below depends on `nested`. It supplies the
  // likelihood of one class, the start values, the parameter names and the columns of the nest
  // values.
  std::optional<NestedLogitFit> tree_model;
  if (nested) {
    RestrictedStart logit_start(LogitStartValues(utilities, baseline));
    tree_model.emplace(engine, options, model.tree, utilities, sample, logit_start,
                       Vector(utilities.coefficients.size()), individuals);
    // The classes' own are the coefficients, those of the attributes of the nests, the parameters
    // of the branches and the coefficients of the covariates of their scales; those of the one limb
    // and the one trunk, which follow the branches', are held at their values.
    constexpr size_t kHeldLevels = 2;
    const RestrictedStart& start = tree_model->start();
    const size_t k = utilities.coefficients.size();
    // Within this block `nested` is the model of the tree and hides the flag of the same name. The
    // cast to a reference throws if the model is of another type.
    const auto& nested =
        dynamic_cast<const NestedLogitSituations&>(tree_model->likelihood().model());
    // A nest's scale is counted from the end of the k coefficients. With k = 4 and the limb's
    // scale at 2, held_at is 6, and places 6 and 7 are held.
    held_at = k;
    for (const ChoiceNest& nest : nested.tree().nests) {
      if (nest.level == TreeLevel::Limb) held_at = k + nest.scale;
    }
    const auto is_held = [&](size_t j) { return j >= held_at && j < held_at + kHeldLevels; };
    std::vector<std::string> names;
    for (const ParameterBlock& block : tree_model->Blocks()) {
      for (const ParameterName& name : block.parameters) names.push_back(name.name);
    }
    Vector own;
    // Splits the parameters into the held values and the class's own, which close up over the gap.
    // With k = 4, nine parameters and places 6 and 7 held, the own are 0-5 and 8, and their labels
    // are names 0, 1 and 4. The k coefficients get no label here.
    for (size_t j = 0; j < start.values.size(); ++j) {
      if (is_held(j)) {
        held.push_back(start.values[j]);
      } else {
        own.push_back(start.values[j]);
        if (j >= k && j - k < names.size()) tree.labels.push_back(names[j - k]);
      }
    }
    tree.start = RestrictedStart(std::move(own));
    // The rules must follow their values over the same gap, so `o` counts the own parameters only:
    // in the example above, the rule of 8 goes to place 6.
    for (size_t j = 0, o = 0; j < start.values.size(); ++j) {
      if (!is_held(j)) tree.start.rules[o++] = start.rules[j];
    }
  }
  // The regret classes of a tree take its nested logit of the negative regrets.
  std::optional<SituationLikelihood> tree_regret;
  if (nested && structure.regret_classes > 0) {
    tree_regret.emplace(sample.data, tree_model->likelihood().model(), individuals,
                        UtilityForm::RandomRegret);
  }
  // The form taken by the classes that are not of regret or, when all are, by every class.
  const SituationLikelihood& of_utility = !nested       ? utility
                                          : regret_only ? *tree_regret
                                                        : tree_model->likelihood();
  const std::optional<SituationLikelihood>& regret_form = nested ? tree_regret : regret;
  // Null if there are no regret classes or nothing but them. In the second case the likelihood
  // falls back on its first argument for the regret classes, and that is already in the regret
  // form.
  const SituationLikelihood* of_regret = regret_only || !regret_form ? nullptr : &*regret_form;
  // The likelihood keeps references to the situations' likelihoods, which must therefore outlive
  // it. Without a tree `held` is empty and `held_at` 0, so nothing is inserted and each parameter
  // keeps its place.
  const LatentClassChoiceLikelihood likelihood(
      of_utility, of_regret, CharacteristicsOfIndividuals(sample), structure, held, held_at);
  const TermList& characteristics = options.mixture->class_covariates;
  const TermList probability_names =
      CheckedClassProbabilityNames(engine, options, structure.classes);
  const std::vector<size_t> kept_coefficients = KeptCoefficients(engine, options, utilities);

  // What is kept of the rows and the individuals at the estimates, and the steps after the fit.
  const auto steps_after = [&](VectorView estimates, const SymmetricMatrix& covariance,
                               const IndividualResults& individual) {
    KeepClassProbabilities(engine, probability_names, sample, individual);
    // `kept_coefficients` runs parallel to `parameter_variables`: entry v gives the column of the
    // individuals' coefficients that goes into variable v.
    for (size_t v = 0; v < kept_coefficients.size(); ++v) {
      KeepOfIndividuals(engine, sample, options.mixture->parameter_variables[v].variable,
                        [&](size_t i) { return individual.coefficients(i, kept_coefficients[v]); });
    }
    // LogitAtIndividualCoefficients is given one vector of coefficients for each individual and
    // nothing of the classes' models. Regret classes and trees need those models, so their
    // predictions are made from the likelihood itself.
    const SituationPredictions predictions =
        structure.regret_classes > 0 || nested
            ? PredictionsOfClassForms(sample, likelihood, estimates, individual)
            : LogitAtIndividualCoefficients(sample, individual.coefficients);
    KeepRowResults(engine, options, sample, predictions, estimates, true);
    const LatentClassPredictor predictor(
        sample, likelihood, {}, nested ? tree_model->NestValueColumns() : std::vector<size_t>{});
    const PredictedChoiceModel predicted{.model = model,
                                         .sample = sample,
                                         .predictor = predictor,
                                         .kind = PredictedModelKind::LatentClass,
                                         .estimates = ToVector(estimates),
                                         .covariance = covariance,
                                         .full = true};
    ReportAlternativeStatistics(engine, options, model, sample, predictor, estimates);
    RunChoiceModelPostEstimation(engine, options, predicted);
  };
  // ;Use: the model at the estimates of the last, B, in place of a fit.
  if (options.discrete_choice->use) {
    const Vector estimates = PreviousEstimates(engine, likelihood.parameter_count());
    ReportPreviousEstimates(engine, likelihood, estimates, ModelTitle(structure), sample.used());
    // The covariance has order 0, as no fit has produced one here. The results of the individuals
    // are worked out afresh at the previous estimates.
    return steps_after(
        estimates, SymmetricMatrix(0),
        ResultsOfIndividuals(likelihood, estimates, sample.data.layout.individuals.size()));
  }

  FitRequest request = FitRequest::From(options);
  request.covariance.information = Curvature::Hessian;
  // If this fallback was used, the fit says so in `outer_product_fallback`, and LatentClassNotes
  // adds a line on it.
  request.covariance.falls_back_to_outer_product = true;
  request.covariance.singular = Message::ChoiceCovarianceSingular;
  request.covariance.singular_text = MessageText(Message::CovarianceSingular);
  EstimationSample units = sample.units;
  // Only this copy, which goes to EstimateMixture, loses the clusters; the report is given
  // `sample.units` with its clusters unchanged.
  units.clusters.reset();
  // Shared by two callbacks: `start` fills it, and `report` reads its labels, so `start` has to
  // run first.
  ClassParameters parameters{.start = RestrictedStart(Vector{})};
  const MixtureRecipe recipe{
      .pooled =
          [&] { return PooledLogitOfTheClasses(engine, utilities, baseline, utility, request); },
      .mixture =
          [&](const Fit&) {
            // The deleter does nothing because the likelihood is a local of this function and not
            // on the heap. The pointer must not be used after the function returns.
            return MixedModel{std::shared_ptr<const Likelihood>(&likelihood, [](auto*) {}), {}};
          },
      .start =
          [&](const Fit& pooled) {
            parameters = ParametersOf(engine, options, utilities, likelihood, structure,
                                      characteristics, pooled.estimates, tree);
            // Classes with equal coefficients and equal shares have equal scores, and a gradient
            // search would never separate them, so the start must be spread before it is returned.
            StartTheClassesApart(engine, likelihood, request, structure.classes,
                                 {likelihood.first_membership(), likelihood.first_scale()},
                                 parameters.start);
            return parameters.start;
          },
      .search = std::nullopt,
      .report =
          [&](const MixtureFit& fitted) {
            const Fit& fit = fitted.fit;
            const size_t individual_count = sample.data.layout.individuals.size();
            Vector average(structure.classes);
            // Each individual counts equally, whatever the sample's weights: priors of (0.2, 0.8)
            // and (0.6, 0.4) average to (0.4, 0.6).
            for (size_t i = 0; i < individual_count; ++i) {
              AddScaled(average, 1.0 / static_cast<double>(individual_count),
                        likelihood.Priors(fit.estimates, i));
            }
            FitNotes fit_notes = FitLines(options, sample, model.choices, utilities, baseline, fit,
                                          kept_constants, fitted.pooled.log_likelihood);
            // The lines are moved out, and the other members of `fit_notes` stay in place for
            // KeepFitStatistics further down.
            std::vector<std::string> notes = std::move(fit_notes.lines);
            for (std::string& line :
                 LatentClassNotes(engine, options, sample, structure, average, fit)) {
              // Puts the lines before the last one, in their own order: x and y put into a, b, z
              // give a, b, x, y, z. There must be at least one line already, or end() - 1 is not
              // valid.
              notes.insert(notes.end() - 1, std::move(line));
            }
            ModelSummary summary{.title = ModelTitle(structure),
                                 .restricted = RestrictedModel{baseline.no_coefficients, 0},
                                 .notes = std::move(notes)};
            summary.sample = {.dependent = "Choice",
                              .weights = sample.weighted ? sample.units.weights.name() : "",
                              .observations = sample.used()};
            ModelReport report = LikelihoodReport(engine, options, sample.units, fit, summary);
            report.table.layout.blocks = BlocksOf(engine, likelihood, structure, parameters.labels);
            report.table.dependent = sample.response_name;
            report.short_name = "LCMLogit";
            // Every parameter of B, the fixed ones too.
            report.scalars.kreg = fit.estimates.size();
            KeepFitStatistics(report, fit.log_likelihood, baseline, kept_constants, fit_notes);
            const size_t k = likelihood.coefficient_count();
            report.scalars.others.push_back({"N_CLASS", static_cast<double>(structure.classes)});
            report.scalars.others.push_back({"LC_KREG", static_cast<double>(k)});
            // One row for each class, copied from the estimates as they stand: for scaled classes
            // the scale is not multiplied in, unlike in ClassCoefficients. With k = 3, row 1 and
            // column 2 hold estimate 5.
            Matrix classes(structure.classes, k);
            for (size_t c = 0; c < structure.classes; ++c) {
              for (size_t a = 0; a < k; ++a) classes(c, a) = fit.estimates[c * k + a];
            }
            report.matrices.push_back({"B_LC", std::move(classes)});
            const IndividualResults individual =
                ResultsOfIndividuals(likelihood, fit.estimates, individual_count);
            const MixtureOptions& mixture = *options.mixture;
            // The matrices are kept only if no variables were named to receive the coefficients.
            // The class probabilities are likewise left out when they have names, since
            // `steps_after` keeps them under those.
            if (options.parameters.keep_all && mixture.parameter_variables.empty()) {
              report.matrices.push_back({"BETA_I", individual.coefficients});
              if (probability_names.empty()) {
                report.matrices.push_back({"CLASSP_I", individual.posterior});
              }
            }
            ReportAndStore(engine, options, report);
            engine.table<KeptChoiceEstimates>() = {parameters.labels, fit.estimates};
            // Comes last, so the report and the estimates are already stored when the
            // post-estimation runs.
            steps_after(fit.estimates, fit.covariance, individual);
          }};
  // The callbacks capture the locals of this function by reference, so they have to be called
  // before it returns.
  EstimateMixture(engine, request, units, recipe);
}

}  // namespace rorode
