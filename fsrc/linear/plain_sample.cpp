/*
 * Clears or drops the options that the estimator does not take before it gathers the sample,
 * working on its own copy so that the caller's options stay unchanged.
 */
#include "linear/plain_sample.h"

#include "common/model_options.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"

namespace rorode {

EstimationSample GatherPlainSample(Engine& engine, ModelOptions options, Weighting weighting) {
  if (weighting == Weighting::OwnMeaning) options.weights = {};
  if (weighting == Weighting::Ignored) DropWeights(engine, options);
  DropClusters(engine, options);
  options.panel.periods = {};
  options.covariance = {};
  return GatherSample(engine, options);
}

}  // namespace rorode
