/*
 * Sends the command to one of three estimators. Without regressors or time-varying covariates it
 * goes to the survival function, whatever form is named; with them, a parametric form goes to the
 * duration models and any other to the Cox regression.
 */
#include "count_survival/survival/survival_command.h"

#include "common/model_options.h"
#include "common/options/survival_options.h"

namespace rorode {

namespace {

bool HasCovariates(const ModelOptions& options) {
  return !options.variables.rhs.empty() || !options.survival->time_varying.empty();
}

// Codes 8 to 10, for example, are not parametric unless the name begins with F(.
bool IsParametric(const ModelOptions& options) {
  const int form = options.model.code;
  return (form >= 1 && form <= 7) || form == 11 || form == kInverseGaussianForm ||
         options.model.name.starts_with("F(");
}

}  // namespace

void RunSurvivalCommand(Engine& engine, const ModelOptions& options) {
  if (!HasCovariates(options)) return EstimateSurvivalFunction(engine, options);
  if (IsParametric(options)) return EstimateParametricSurvival(engine, options);
  EstimateCoxRegression(engine, options);
}

// The fixed-effects form hands over to its own estimator, which has no selection.
bool FitsSelectedDuration(const ModelOptions& options) {
  return options.code == ModelCode::Survival && options.selection.requested &&
         HasCovariates(options) && IsParametric(options) &&
         options.model.code != kInverseGaussianForm &&
         !(options.panel.true_fixed_effects && !options.heterogeneity.random_parameters);
}

}  // namespace rorode
