/*
 * Picks the model that a SELECT command asks for, refuses the combinations that have none, and
 * prepares the data. EstimateSelectionModel tests the options in a fixed order, because random
 * parameters and treatment branch off before a held equation is required. On the remaining
 * regression path the held equation becomes a SelectionRule, which says where y is observed, and
 * SetUpRegression joins rule and sample into a SelectionProblem without the rows that lack needed
 * values. The two-step estimator runs first on the treatment and the one-regime path, since its
 * fit gives the joint likelihood its starting values.
 */
#include "count_survival/selection/select.h"

#include <algorithm>

#include "choice/bivariate/double_selection.h"
#include "common/command.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/limited_options.h"
#include "common/scanning.h"
#include "count_survival/selection/selection_forms.h"
#include "criteria/index_likelihood.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/gather_sample.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "likelihoods/binary/binary_densities.h"
#include "linear/start_values.h"

namespace rorode {
namespace {

using Kind = HeldSelectionEquation::Kind;

// Finds the outcome of a multinomial choice at which y is observed. Outcomes count from 0, and 0
// itself cannot be selected: with four blocks the valid values are 1, 2 and 3.
size_t SelectedOutcome(Engine& engine, const ModelOptions& options, const SelectionRule& rule) {
  const std::optional<double> given =
      ResolveExpressionOperand(engine, options.limited->selected_outcome.value_or(""));
  // No value means outcome 1, a fraction is cut off, and anything below 1 is raised to it: 2.7
  // gives 2 and -3 gives 1.
  const double outcome = std::max(std::trunc(given.value_or(1)), 1.0);
  if (outcome >= static_cast<double>(rule.block_count())) {
    // The limit of 1e9 keeps the conversion to int defined when the user gives a huge number; it
    // affects only the message.
    Fail(engine, Message::SelectionNoSuchOutcome,
         format::Text("('Cannot select on ',A8,' = ',I4)",
                      TermName(engine.data(), rule.equation.dependent),
                      static_cast<int>(std::min(outcome, 1e9))));
  }
  return static_cast<size_t>(outcome);
}

// The first case that holds decides: a multinomial choice looks only at its outcome, and the
// request for all observations goes before that for z = 0. If none holds, the rule keeps its
// default. The equation is moved in first because SelectedOutcome needs the rule's number of
// blocks.
SelectionRule RuleOf(Engine& engine, const ModelOptions& options, HeldSelectionEquation held) {
  SelectionRule rule{std::move(held)};
  if (rule.is_multinomial()) {
    rule.outcome = SelectedOutcome(engine, options, rule);
  } else if (options.selection.all_observations) {
    rule.observed = ObservedWhen::Always;
  } else if (options.limited->observed_when_zero) {
    rule.observed = ObservedWhen::Zero;
  }
  return rule;
}

// A model with one regression, which reads its variables, and those of its variance, only where y
// is observed.
SelectionProblem SetUpRegression(Engine& engine, const EstimationSample& sample,
                                 const SelectionRule& rule, const TermList& regressors,
                                 const TermList& variance) {
  // The variables of the variance function are gathered only for the test of missing values; they
  // do not become part of the problem's regressors.
  const SeriesList read = Joined(Joined(sample.lhs, sample.x),
                                 Joined(sample.z, GatherSeries(engine, sample, variance)));
  // An empty list means that such a row needs only z and the probit's regressors. Under selection
  // on 1, a row with z = 0 and y missing therefore stays and still informs the probit. When y is
  // observed always, both sides read the full list.
  return SetUpSelectionProblem(engine, sample, rule, regressors,
                               rule.observed == ObservedWhen::Zero ? SeriesList() : read,
                               rule.observed == ObservedWhen::One ? SeriesList() : read);
}

SelectionProblem SetUpRegression(Engine& engine, const ModelOptions& options,
                                 const EstimationSample& sample, const SelectionRule& rule) {
  return SetUpRegression(engine, sample, rule, options.variables.rhs,
                         options.heterogeneity.variance);
}

// Fits the probit of the treatment on the second list of regressors and returns it in the form
// that a held equation has, so the rest of the code need not know that no earlier command fitted
// it.
HeldSelectionEquation FitTreatmentEquation(Engine& engine, const ModelOptions& options,
                                           const EstimationSample& all) {
  const Term treatment = *options.selection.treatment_variable;
  // The treatment takes the place of y, so only rows that lack the treatment or one of its
  // regressors are dropped here; a missing outcome of the regression does not matter yet.
  const EstimationSample sample =
      WithoutMissing(engine, all.WithEquation(GatherSeries(engine, all, treatment), all.z));
  const Series treated = IndicatorAbove(sample.y(), 0.5);
  const double share = sample.Mean(treated);
  const IndexLikelihood likelihood(sample, BinaryDensity(treated, sample.x, LinkCdf::Normal));
  const std::optional<Fit> fit = FitQuietly(engine, likelihood, Vector(sample.x.size()));
  // If all or none are treated, the probit likelihood with a constant has no finite maximum, so a
  // share of 0 or 1 is refused even if the search claims to have converged.
  if (!fit || fit->exit != ExitStatus::Converged || share == 0 || share == 1) {
    Fail(engine, Message::SelectionCannotFit, "Could not fit probit treatment equation.");
  }
  return {.dependent = treatment,
          .regressors = options.variables.rh2,
          .coefficients = fit->estimates,
          .covariance = fit->covariance,
          .regressor_means = sample.Means(sample.x),
          .rows = sample.rows};
}

// REGRESS;Treatment=z;Rh2=v: z joins the regressors, last, and its probit is fitted here. The
// regression by two steps starts the model by maximum likelihood, whose regression has no
// variance function and whose treatment, observed everywhere, selects nothing.
void EstimateTreatmentEffects(Engine& engine, const ModelOptions& options,
                              const FitRequest& request) {
  const EstimationSample all = GatherSample(engine, options);
  const SelectionRule rule{FitTreatmentEquation(engine, options, all), ObservedWhen::Always};
  // From here on the equation can be found just as one that an earlier PROBIT left.
  HoldEquation(engine, rule.equation);

  // JointSelectionLayout takes the last regressor for the treatment. Erasing it first keeps a
  // treatment that the user also listed from entering twice: one, d, age with treatment d becomes
  // one, age, d.
  TermList regressors = options.variables.rhs;
  std::erase(regressors, rule.equation.dependent);
  regressors.push_back(rule.equation.dependent);
  EstimationSample sample = all;
  sample.x = GatherSeries(engine, sample, regressors);
  // This list held the probit's regressors, which the rule now carries. Left here, it would count
  // among the variables that the regression reads.
  sample.z.clear();

  SelectionProblem problem = SetUpRegression(engine, sample, rule, regressors, {});
  // Set before either estimator runs, as the layout, the headings and the kind of the stored
  // record depend on it.
  problem.is_treatment = true;
  EstimateJointSelection(engine, options, request, problem,
                         EstimateTwoStepSelection(engine, options, problem, TwoStepRole::Step));
}

// The refusals come before any data are gathered. What is left is a single regression after a
// probit, without instruments or censoring.
void EstimateWithVarianceFunction(Engine& engine, const ModelOptions& options,
                                  const FitRequest& request, const SelectionRule& rule) {
  if (rule.equation.kind != Kind::Probit) Fail(engine, Message::SelectionNeedsHeldEquation);
  if (options.variables.lhs.size() > 1) {
    Fail(engine, Message::SelectionCannotFit, "Het. model does not support control variable.");
  }
  if (!options.variables.rh2.empty()) {
    Fail(engine, Message::SelectionNoInstruments,
         "Het. model does not support instrumental variables");
  }
  if (options.limited->censored) FailNotAvailable(engine, "SELECT;Tobit with ;Hfn");
  EstimateHeteroscedasticSelection(
      engine, options, request,
      SetUpRegression(engine, options, GatherSample(engine, options), rule));
}

// The two-step covariance has no cluster form; the cluster sandwich is the likelihood's, and so are
// fixed values and constraints, which only the optimizer imposes.
void WarnNotAppliedByTwoSteps(Engine& engine, const ModelOptions& options) {
  if (options.covariance.cluster.given()) WarnNotApplied(engine, ";Cluster");
  if (options.parameters.restrictions) WarnNotApplied(engine, ";Rst");
  if (options.parameters.constraints) WarnNotApplied(engine, ";CML");
}

// Tries the special forms first: the attrition model, then two regimes, and then the one
// regression, by two steps alone or followed by maximum likelihood.
void EstimateFromHeldEquation(Engine& engine, const ModelOptions& options,
                              const FitRequest& request, const SelectionRule& rule) {
  const EstimationSample sample = GatherSample(engine, options);
  const SeriesList first = Joined({sample.y()}, sample.x);
  // Two outcomes with as many second as first regressors mark the attrition model, whose second
  // period has its own y and its own columns.
  if (sample.lhs.size() == 2 && sample.z.size() == sample.x.size()) {
    if (rule.equation.kind != Kind::Probit) {
      Fail(engine, Message::AttritionRefused, "Attrition model must be preceded by PROBIT;HOLD...");
    }
    const SeriesList both = Joined(Joined(sample.lhs, sample.x), sample.z);
    // The rule is built afresh from the equation alone, so choices about where y is observed do
    // not reach this model. Rows that stayed need both periods, the others only the first.
    return EstimateAttritionModel(
        engine, options, request,
        SetUpSelectionProblem(engine, sample, {rule.equation}, options.variables.rhs, both, first));
  }
  // A multinomial choice has no joint likelihood with the regression: its model is the two steps.
  const bool by_maximum_likelihood = options.method.maximum_likelihood && !rule.is_multinomial();
  // All four conditions are needed. Without starting values, for instance, the same command goes
  // on to the one-regime model.
  if (rule.observed == ObservedWhen::Always && by_maximum_likelihood && !sample.z.empty() &&
      options.parameters.start) {
    // Each row needs only its own regime's regressors, so a row with z = 1 is kept even if a
    // regressor of regime 0 is missing.
    return EstimateTwoRegimeModel(engine, options, request,
                                  SetUpSelectionProblem(engine, sample, rule, options.variables.rhs,
                                                        first, Joined({sample.y()}, sample.z)));
  }
  if (!by_maximum_likelihood) WarnNotAppliedByTwoSteps(engine, options);
  const SelectionProblem problem = SetUpRegression(engine, options, sample, rule);
  // The two steps run either way; the role tells whether they are the final model or the start of
  // the joint one.
  const TwoStepFit two_step = EstimateTwoStepSelection(
      engine, options, problem,
      by_maximum_likelihood ? TwoStepRole::BeforeMaximumLikelihood : TwoStepRole::Model);
  if (by_maximum_likelihood) EstimateJointSelection(engine, options, request, problem, two_step);
}

// SELECT;RPM: the regression with random parameters, seen where the held probit selects it.
void EstimateRandomParametersSelection(Engine& engine, const ModelOptions& options) {
  RefuseLatentClasses(engine, options);
  // The held model is a binary choice, the covariance is Murphy and Topel's, and the spreads move
  // only with ;Hfr.
  if (options.limited->selected_outcome) WarnNotApplied(engine, ";Choice");
  if (options.simulation.bootstrap_replications) WarnNotApplied(engine, ";Nbt");
  if (options.heterogeneity.requested) WarnNotApplied(engine, ";Het");
  // Two parts, y where d = 1 and d itself: the driver reads the held model's link.
  const bool two_parts = options.variables.lhs.size() == 2 && !options.variables.rh2.empty();
  if (two_parts && !options.limited->censored && !options.panel.true_fixed_effects) {
    // The outcome is that of d = 1, whatever the rule of a selected regression.
    if (options.limited->observed_when_zero) WarnNotApplied(engine, ";Limits");
    if (options.selection.all_observations) WarnNotApplied(engine, ";All");
    return EstimateMixtureForm(engine, "SELECT", options);
  }
  const HeldSelectionEquation* const held = FindHeldEquation(engine);
  if (!held || held->kind != Kind::Probit) {
    Fail(engine, Message::MixtureNeedsHeldProbit, "Selection RP model requires PROBIT;...;HOLD");
  }
  // The fixed effects of ;FEM have no place among random parameters.
  if (options.panel.true_fixed_effects) {
    FailNotAvailable(engine, "SELECT;RPM with ;FEM", ExitStatus::BadStartValues);
  }
  // This also stops a two-part request that was not taken above because of censoring: it still has
  // two outcomes.
  if (options.variables.lhs.size() > 1 || !options.variables.rh2.empty()) {
    FailMixtureNotAvailable(engine, "This SELECT model", options);
  }
  // The correlation starts at 0, or from ;Start.
  if (options.limited->rho) WarnNotApplied(engine, ";Rho");
  EstimateMixtureForm(engine, "SELECT", options);
}

}  // namespace

// Each branch returns as soon as its model has run, so the order of the tests decides which option
// wins when several are given.
void EstimateSelectionModel(Engine& engine, const ModelOptions& options) {
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    // The held equation is the first step of these models, and they correct for it themselves.
    FitRequest request = FitRequest::From(options);
    request.covariance.two_step.reset();
    // A treatment switches the variance function off, so the tests below treat the two as
    // exclusive and the treatment goes first.
    const bool has_variance_function =
        !options.heterogeneity.variance.empty() && !options.selection.treatment_variable;
    if (options.heterogeneity.random_parameters && !has_variance_function &&
        !options.selection.treatment_variable) {
      return EstimateRandomParametersSelection(engine, options);
    }
    if (options.panel.true_fixed_effects && has_variance_function) {
      FailNotAvailable(engine, "SELECT with fixed effects and ;Hfn");
    }
    // Stands before the search for a held equation, because the treatment model fits its own
    // probit and must work without an earlier one.
    if (options.selection.treatment_variable) {
      if (options.panel.true_fixed_effects) {
        return HandOverTo(engine, ModelCode::NonlinearFixedEffects, options);
      }
      return EstimateTreatmentEffects(engine, options, request);
    }

    const HeldSelectionEquation* const held = FindHeldEquation(engine);
    // A Poisson or linear first equation has no binary or multinomial outcome to select on.
    if (!held || held->kind == Kind::Poisson || held->kind == Kind::Linear) {
      Fail(engine, Message::SelectionNeedsHeldEquation);
    }
    if (options.panel.true_fixed_effects) {
      if (held->kind != Kind::Probit) {
        FailNotAvailable(engine, "SELECT with fixed effects after this first equation");
      }
      return HandOverTo(engine, ModelCode::NonlinearFixedEffects, options);
    }
    // Two selection equations do not fit into a SelectionRule, so this case leaves before RuleOf.
    if (held->kind == Kind::BivariateProbit) return EstimateProbitSelectionModel(engine, options);
    // The rule gets a copy of the held equation, so changes to the rule do not touch what is held.
    const SelectionRule rule = RuleOf(engine, options, *held);
    if (has_variance_function) return EstimateWithVarianceFunction(engine, options, request, rule);
    EstimateFromHeldEquation(engine, options, request, rule);
  });
}

}  // namespace rorode
