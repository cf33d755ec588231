#include "linear/regression/latent_class_regression.h"

#include <cmath>
#include <memory>

#include "common/model_options.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/gather_sample.h"
#include "estimation/results/estimates_table.h"
#include "likelihoods/limited/limited_densities.h"

namespace rorode {

void EstimateLatentClassRegression(Engine& engine, const ModelOptions& options) {
  const LatentClassSample data =
      PrepareLatentClassSample(engine, options, GatherSample(engine, options));
  const EstimationSample& sample = data.sample;
  const size_t k = sample.x.size();
  LatentClassModel model{.kind_name = "LinearRg",
                         .title = "LINEAR regression model",
                         .density = std::make_shared<LimitedDensity>(
                             LimitedOutcome{.y = sample.y(), .lower = -kNoLimit}, sample.x),
                         .class_parameters = Coefficients("", sample.x).parameters,
                         .start = Vector(k + 1),
                         .coefficients = k,
                         .information = Curvature::OuterProduct};
  model.class_parameters.push_back({"Sigma"});
  model.listed_decimals = 3;
  // Least squares starts from the mean of y and its standard deviation.
  const double mean = sample.Mean(sample.y());
  double squares = 0;
  for (size_t i = 0; i < sample.size(); ++i) {
    squares += sample.weight(i) * (sample.y()[i] - mean) * (sample.y()[i] - mean);
  }
  const TermList& rhs = options.variables.rhs;
  for (size_t j = 0; j < k && j < rhs.size(); ++j) {
    if (rhs[j].is_one()) model.start[j] = mean;
  }
  model.start[k] = std::sqrt(squares / sample.SumOfWeights());
  if (!(model.start[k] > 0)) model.start[k] = 1;
  model.scalars = [](ResultScalars& scalars, VectorView averaged) { scalars.s = averaged.back(); };
  EstimateLatentClasses(engine, options, data, model);
}

}  // namespace rorode
