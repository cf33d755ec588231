#include "count_survival/limited/latent_class_limited.h"

#include <memory>

#include "common/model_options.h"
#include "count_survival/limited/limited_forms.h"
#include "count_survival/limited/limited_model.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/gather_sample.h"
#include "estimation/results/estimates_table.h"
#include "likelihoods/limited/limited_densities.h"

namespace rorode {

void EstimateLatentClassLimited(Engine& engine, const ModelOptions& options) {
  LatentClassSample data = PrepareLatentClassSample(engine, options, GatherSample(engine, options));
  const LimitedProblem problem = SetUpLimitedProblem(
      engine, options, data.sample, "OLS Starting values for latent classes model");
  data.sample = problem.sample;
  const EstimationSample& sample = data.sample;
  const size_t k = sample.x.size();
  LatentClassModel model{
      .density = std::make_shared<LimitedDensity>(problem.outcome, sample.x),
      .class_parameters = Coefficients("", sample.x).parameters,
      .start = StartFromLeastSquares(problem, LimitedRegressionLayout(sample, {})),
      .coefficients = k,
      .scalars = [](ResultScalars& scalars, VectorView averaged) { scalars.s = averaged.back(); },
      .notes = DescribeLimits(engine, problem)};
  model.class_parameters.push_back({"Sigma"});
  switch (problem.outcome.form) {
    case LimitForm::Censored:
      model.kind_name = "Tobit   ";
      model.title = "TOBIT (censored) regression model";
      break;
    case LimitForm::Truncated:
      model.kind_name = "TruncReg";
      model.title = "Truncated regression model";
      break;
    case LimitForm::Grouped:
      model.kind_name = "GroupReg";
      model.title = "Grouped (categorical) dep.var. model";
      model.prediction = LatentClassPrediction::None;
      break;
  }
  if (problem.outcome.form != LimitForm::Grouped) {
    model.effects = model.density;
    // Kept for PARTIALS: E[y] at the limits, at the parameters averaged over the classes.
    ParameterLayout layout{{Coefficients("", sample.x, "B", BlockRole::Index)}};
    layout.blocks.push_back({"", {{"Sigma"}}, BlockRole::Scale});
    model.fitted = FittedModel{.layout = std::move(layout),
                               .record = {.kind = problem.outcome.form == LimitForm::Censored
                                                      ? PredictionKind::Tobit
                                                      : PredictionKind::TruncatedRegression,
                                          .index = options.variables.rhs,
                                          .outcome = options.variables.lhs.front(),
                                          .lower_limit = StoredLimitOf(problem.limits.front()),
                                          .upper_limit = StoredLimitOf(problem.limits.back())}};
  }
  EstimateLatentClasses(engine, options, data, model);
}

}  // namespace rorode
