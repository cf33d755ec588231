// The fixed-effects form of the single-equation models: the model's own density, with a constant
// for every group that is estimated with the slopes (group_constants.h).

#include "panel_mixtures/fixed_effects/nonlinear_panel.h"

#include <optional>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "estimation/held_equation.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "estimation/results/partial_effects.h"
#include "panel_mixtures/fixed_effects/group_constants.h"
#include "panel_mixtures/fixed_effects/panel_covariance.h"
#include "panel_mixtures/fixed_effects/panel_data.h"
#include "panel_mixtures/fixed_effects/panel_effects.h"
#include "panel_mixtures/fixed_effects/panel_fit.h"
#include "panel_mixtures/fixed_effects/panel_fitted_values.h"
#include "panel_mixtures/fixed_effects/panel_kinds.h"
#include "panel_mixtures/fixed_effects/panel_report.h"
#include "panel_mixtures/fixed_effects/panel_results.h"
#include "panel_mixtures/fixed_effects/panel_start.h"
#include "panel_mixtures/fixed_effects/selection_panel.h"

namespace rorode {

// Takes a fixed-effects command from its checks to its stored results. Bivariate probit, the
// treatment regression and selection return early through estimators of their own; the other
// models share one path, in which the kind decides the data, the data go into a pooled fit and
// then into the fit with group constants, and both fits go into the covariance. From there
// `reported` and `shown` carry the same estimates side by side into the report, the stored results
// and the partial effects.
void EstimateNonlinearPanelModel(Engine& engine, const ModelOptions& options) {
  // The body is a lambda, so each return below leaves the lambda alone; nothing follows this call,
  // which is why it also ends the estimation.
  FailingBeforeResultsWith(engine, ExitStatus::BadStartValues, [&] {
    CheckPanel(engine, options);
    // No fixed-effects model keeps its equation for a later model: SELECT;FEM fits its own probit.
    if (options.selection.hold) WarnNotApplied(engine, ";Hold");
    if (options.code == ModelCode::BivariateProbit) {
      return EstimateFixedEffectsBivariateProbit(engine, options);
    }
    // REGRESS;Treatment=d;Rh2=list, which SELECT has handed over.
    const ModelCode code = options.code;
    // Selection counts as a regression here, so this test has to stay ahead of the selection
    // branch: a treatment command that arrives with that code would otherwise go on to ask for a
    // held equation.
    const bool regression = code == ModelCode::Selection || code == ModelCode::Regress ||
                            code == ModelCode::RegressVerb || code == ModelCode::OlsqVerb;
    if (regression && options.selection.treatment_variable && !options.variables.rh2.empty()) {
      return EstimateFixedEffectsTreatment(engine, options);
    }
    if (options.code == ModelCode::Selection) {
      const HeldSelectionEquation* const held = FindHeldEquation(engine);
      // Fail does not return, so the pointer is not null where it is dereferenced below.
      if (!held) Fail(engine, Message::SelectionNeedsHeldEquation);
      return EstimateFixedEffectsSelection(engine, options, *held);
    }
    const PanelKind kind = PanelKindOf(engine, options);
    const PanelData data = PrepareData(engine, options, kind);
    const GroupConstantsSettings settings = SettingsFor(engine, options);
    // Needed beyond the start: PanelCovarianceOf takes the covariance block of the held parameters
    // and the pooled log likelihood from this fit.
    const GroupConstantsFit pooled = FitPooled(engine, data, settings);
    const std::optional<GroupConstantsFit> fitted =
        FitPanelModel(engine, options, data, settings, pooled);
    // Without a fit the command ends here, with nothing reported or stored by the steps below.
    if (!fitted) return;
    const GroupConstantsFit& fit = *fitted;
    PanelCovariance covariance = PanelCovarianceOf(engine, options, data, pooled, fit);
    const Reported reported = Report(data, fit, covariance.covariance);
    const Reported shown = kind.family == PanelFamily::Linear
                               ? AsLinearRegression(data, pooled, reported, covariance.notes)
                               : reported;
    // Comparing with a product avoids dividing by sigma(v): at u = 0.5 and v = 0 the product is
    // not at least 0.5, so the warning is given. The negated form also catches a NaN in either
    // scale.
    const std::optional<FrontierScales> scales = FrontierScalesFor(data, fit, reported);
    // The half normal's method of moments has taken such a fit over; the other forms report it.
    if (scales && !(scales->u <= kLargestLambda * scales->v)) {
      ReportWarning(
          engine, Message::FrontierNoiseVanished,
          "Sigma(u)/sigma(v) has run off to infinity: the estimates are at sigma(v) = 0.");
    }
    ModelReport report =
        PanelModelReport(engine, options, data, fit, covariance, reported, shown, scales);
    // The stored results are added to the report before ReportAndStore receives it.
    AddStoredResults(engine, report, options, data, fit, covariance.covariance, reported, shown,
                     scales);
    ReportAndStore(engine, options, report);
    if (WantsPartialEffects(engine, options)) {
      ReportEffectsAtMeans(engine, options, data,
                           EffectsModelOf(data, fit, covariance.covariance, reported, shown));
    }
    KeepPanelVariables(engine, options, data, fit, reported);
  });
}

}  // namespace rorode
