#include "count_survival/limited/limited_dependent.h"

#include "common/command.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/limited_options.h"
#include "common/options/mixture_options.h"
#include "count_survival/frontier/frontier.h"
#include "count_survival/limited/latent_class_limited.h"
#include "count_survival/limited/limited_forms.h"
#include "count_survival/selection/select.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"

namespace rorode {

void EstimateLimitedDependentModel(Engine& engine, const ModelOptions& options) {
  if (options.code == ModelCode::Frontier) return EstimateFrontier(engine, options);
  // The one form of TOBIT that ;Model= names is the inverse hyperbolic sine (the double hurdle
  // is ;Hurdle); any other name leaves the tobit as it is, which the user should be told.
  if (options.code == ModelCode::Tobit && !options.model.name.empty() &&
      !options.limited->inverse_hyperbolic_sine) {
    WarnNotApplied(engine, ";Model=" + options.model.name);
  }
  if (options.heterogeneity.random_parameters) {
    const bool classes = options.mixture->kind == MixtureKind::LatentClass;
    if (classes && options.code != ModelCode::Lognormal && !options.limited->hurdle) {
      if (!options.limited->inverse_hyperbolic_sine) {
        return EstimateLatentClassLimited(engine, options);
      }
      if (options.code == ModelCode::Tobit) {
        return EstimateLatentClassTransformedTobit(engine, options);
      }
    }
    return EstimateMixtureForm(engine, "This model", options);
  }
  if (options.panel.true_fixed_effects) {
    return HandOverTo(engine, ModelCode::NonlinearFixedEffects, options);
  }
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    const bool two_equations = options.variables.lhs.size() > 1 && !options.variables.rh2.empty();
    if (options.code == ModelCode::Grouped && two_equations) {
      return EstimateGroupedSelectionRegression(engine, options);
    }

    const EstimationSample sample = GatherSample(engine, options);
    CheckModelSize(engine, sample.x.size() + 1);
    const bool is_tobit = options.code == ModelCode::Tobit;
    const bool is_hurdle = options.limited->hurdle || options.limited->inverse_hyperbolic_sine;
    const bool is_joint = is_tobit && two_equations && !options.heterogeneity.requested;
    const bool is_panel = sample.groups.largest_size() > 1;
    if (is_panel && (is_hurdle || is_joint)) FailNotAvailable(engine, "This TOBIT for a panel");
    // ;Rh2 lists the regressors of the joint tobit's second equation or, with ;Het, the variables
    // of the variance, which the random effects model leaves out, as its pooled fit does; the
    // hurdle takes those of ;Hfn in their place.
    const bool heteroscedastic = options.heterogeneity.requested && !is_panel &&
                                 !(is_hurdle && !options.heterogeneity.variance.empty());
    if (is_panel && options.heterogeneity.requested) WarnNotApplied(engine, ";Het");
    if (!options.variables.rh2.empty() && !heteroscedastic && !is_joint) {
      WarnNotApplied(engine, ";Rh2");
    }

    if (options.code == ModelCode::Lognormal) return EstimateLognormal(engine, options, sample);
    if (is_hurdle) return EstimateDoubleHurdle(engine, options, sample);
    if (is_joint) return EstimateJointTobit(engine, options, sample);
    if (is_panel) return EstimateRandomEffectsTobit(engine, options, sample);
    EstimateLimitedRegression(engine, options, SetUpLimitedProblem(engine, options, sample));
  });
}

}  // namespace rorode
