#include "choice/binary/probit.h"

#include "choice/binary/latent_class_binary.h"
#include "choice/binary/probit_forms.h"
#include "choice/strata.h"
#include "common/command.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/options/mixture_options.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"

namespace rorode {
namespace {

// Only the box of the probit of one index shows the test by groups of fitted probabilities; with
// random effects, that of the pooled probit that starts them.
bool TestsByProbabilityGroups(const ModelOptions& options, const EstimationSample& sample) {
  return sample.lhs.size() == 1 && options.heterogeneity.variance.empty() &&
         LinkOf(options).is_normal() && sample.z.empty();
}

void EstimateFromSample(Engine& engine, const ModelOptions& options) {
  const EstimationSample sample = GatherSample(engine, options);
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    if (options.choice->hosmer_lemeshow && !TestsByProbabilityGroups(options, sample)) {
      WarnNotApplied(engine, ";Hosmer");
    }
    if (sample.lhs.size() > 1) {
      if (sample.z.empty()) Fail(engine, Message::ProbitSeveralLhs);
      return EstimateEndogenousProbit(engine, options, sample);
    }
    GatherStrata(engine, options, sample);

    const TermList& variance = options.heterogeneity.variance;
    // The variance function has the variables of ;Hfn; random effects are those of a panel.
    if (options.heterogeneity.requested && variance.empty()) {
      WarnNotApplied(engine, ";Het without ;Hfn");
    }
    if (sample.groups.largest_size() <= 1 && options.panel.random_effects && options.Find("RAN")) {
      WarnNotApplied(engine, ";Random");
    }
    const bool sandwich = options.covariance.robust || options.covariance.choice_based;
    CheckModelSize(engine, sample.x.size() + variance.size(), sandwich ? 100 : 150);
    if (sample.groups.largest_size() > 1)
      return EstimateRandomEffectsProbit(engine, options, sample);
    if (!variance.empty()) return EstimateHeteroscedasticProbit(engine, options, sample);
    if (!sample.z.empty() && LinkOf(options).is_normal()) {
      return EstimatePartialObservability(engine, options, sample);
    }
    EstimateSingleIndexProbit(engine, options, FitRequest::From(options), sample);
  });
}

}  // namespace

void EstimateBinaryChoice(Engine& engine, const ModelOptions& options) {
  const VariableOptions& variables = options.variables;
  const bool has_treatment =
      options.selection.treatment_variable.value_or(VariableId::One) != VariableId::One;
  if (has_treatment && variables.lhs.size() == 1 && !variables.rh2.empty()) {
    return HandOverTo(engine, ModelCode::BivariateProbit, options);
  }
  if (options.heterogeneity.random_parameters) {
    if (options.mixture->kind == MixtureKind::LatentClass) {
      return EstimateLatentClassBinaryChoice(engine, options, LinkOf(options).cdf);
    }
    return EstimateMixtureForm(engine, "PROBIT", options);
  }
  if (options.panel.true_fixed_effects) {
    return HandOverTo(engine, ModelCode::NonlinearFixedEffects, options);
  }
  // The links of this family are the normal, the extreme value and the Gompertz; a type that
  // names another (LOGIT, BURR) leaves the normal one, which the user should be told.
  if (!options.model.name.empty() && options.choice->link == ChoiceLink::Logistic &&
      !options.heterogeneity.logit) {
    WarnNotApplied(engine, ";Model=" + options.model.name);
  }
  if (options.parameters.load && options.parameters.start) {
    return HoldGivenEquation(engine, options, HeldSelectionEquation::Kind::Probit);
  }

  // The sandwich takes the weights as they are given.
  ModelOptions in_force = options;
  if (options.covariance.robust) in_force.weights.scale = 1;
  DropChoiceBasedBesideClusters(engine, in_force);
  EstimateFromSample(engine, in_force);
}

}  // namespace rorode
