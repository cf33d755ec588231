#include "count_survival/survival/survival_command.h"

#include "common/model_options.h"
#include "common/options/survival_options.h"

namespace rorode {

void RunSurvivalCommand(Engine& engine, const ModelOptions& options) {
  const bool has_covariates =
      !options.variables.rhs.empty() || !options.survival->time_varying.empty();
  if (!has_covariates) return EstimateSurvivalFunction(engine, options);
  const int form = options.model.code;
  const bool parametric =
      (form >= 1 && form <= 7) || form == 11 || form == 30 || options.model.name.starts_with("F(");
  if (parametric) return EstimateParametricSurvival(engine, options);
  EstimateCoxRegression(engine, options);
}

}  // namespace rorode
