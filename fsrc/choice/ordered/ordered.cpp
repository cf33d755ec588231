/*
 * Sends an ordered-choice command to the one estimator that fits its options. The tests run from
 * the special models to the plain one and the first that holds ends the search, so their order
 * decides which form wins when several options are given. The sample is gathered here just for the
 * random effects and pooled forms; the branches before them receive the options alone.
 */
#include "choice/ordered/ordered.h"

#include "choice/ordered/latent_class_ordered.h"
#include "choice/ordered/ordered_forms.h"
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

void CheckThresholdCovariates(Engine& engine, const ModelOptions& options) {
  if (options.choice->threshold_slopes == ThresholdSlopes::None) return;
  if (options.variables.lhs.size() == 2) {
    Fail(engine, Message::SetupConflict, "HIOP model does not allow censoring.");
  }
  if (options.panel.periods.given() || options.panel.stratum) {
    Fail(engine, Message::SetupConflict, "HIOP model does not allow panel data treatments");
  }
  // ThresholdCovariates drops ONE, so a list of ONE alone counts as empty and ends the command
  // too.
  if (ThresholdCovariates(options).empty()) {
    Fail(engine, Message::SetupConflict, "HIOP model requires HI1=list or HI2=list, not incl. ONE");
  }
}

}  // namespace

void EstimateOrderedChoice(Engine& engine, const ModelOptions& options) {
  const ChoiceOptions& choice = *options.choice;
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    if (choice.random_thresholds) return EstimateRandomThresholdsModel(engine, options);
    if (choice.endogenous_regressor) return EstimateEndogenousOrdered(engine, options);
    // Two ;Lhs variables mean two outcomes only together with ;Rh2; without it the second is a
    // censoring indicator and the tests below go on.
    if (options.variables.lhs.size() == 2 && !options.variables.rh2.empty()) {
      return EstimateBivariateOrderedProbit(engine, options);
    }
    if (choice.misreporting) return EstimateMisreportedHealth(engine, options);
    if (options.heterogeneity.random_parameters) {
      if (options.mixture->kind == MixtureKind::LatentClass) {
        return EstimateLatentClassOrdered(engine, options);
      }
      return EstimateMixtureForm(engine, "ORDERED", options);
    }
    if (options.panel.true_fixed_effects) {
      return HandOverTo(engine, ModelCode::NonlinearFixedEffects, options);
    }
    CheckThresholdCovariates(engine, options);
    if (options.selection.requested || choice.zero_inflation || choice.effects_variable) {
      return EstimateOrderedWithProbit(engine, options);
    }

    // The variance function has the variables of ;Hfn, and a second list is that of the bivariate
    // model, which has a second outcome.
    if (options.heterogeneity.requested && options.heterogeneity.variance.empty()) {
      WarnNotApplied(engine, ";Het without ;Hfn");
    }
    const EstimationSample sample = GatherSample(engine, options);
    // Groups of one observation hold no repeated outcome that could identify a common effect, so
    // such a sample is estimated as pooled.
    if (sample.groups.largest_size() > 1)
      return EstimateRandomEffectsOrdered(engine, options, sample);
    if (!options.variables.rh2.empty()) WarnNotApplied(engine, ";Rh2");
    EstimatePooledOrdered(engine, options, sample);
  });
}

}  // namespace rorode
