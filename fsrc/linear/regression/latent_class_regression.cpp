/*
 * Sets up a linear regression whose coefficients and standard deviation differ by latent class,
 * and passes it to the general latent class estimator. The sample is prepared first, least squares
 * on it supplies the starting values, and the model then carries density, parameter names and
 * start together.
 */
#include "linear/regression/latent_class_regression.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/model_options.h"
#include "estimation/estimate_latent_classes.h"
#include "estimation/gather_sample.h"
#include "estimation/results/estimates_table.h"
#include "estimation/starting_regression.h"
#include "likelihoods/limited/limited_densities.h"
#include "linear/linear_predictions.h"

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
  // Sigma must come last: the start vector has k coefficients followed by it, and the scalars
  // below read it with back().
  model.class_parameters.push_back({"Sigma"});
  model.listed_decimals = 3;
  const LeastSquaresFit least_squares = FitStartingRegression(
      engine, options, sample, "OLS Starting values for latent classes model");
  std::ranges::copy(least_squares.coefficients, model.start.begin());
  model.start[k] = std::sqrt(least_squares.variance);
  // Written as a negated comparison so that a NaN is replaced as well as a zero, giving the search
  // a positive start.
  if (!(model.start[k] > 0)) model.start[k] = 1;
  model.scalars = [](ResultScalars& scalars, VectorView averaged) { scalars.s = averaged.back(); };
  // Kept for PARTIALS: x'b at the coefficients averaged over the classes.
  model.fitted = LinearFittedModel(options, sample.x);
  EstimateLatentClasses(engine, options, data, model);
}

}  // namespace rorode
