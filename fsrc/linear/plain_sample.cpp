#include "linear/plain_sample.h"

#include "common/model_options.h"
#include "estimation/gather_sample.h"

namespace rorode {

EstimationSample GatherPlainSample(Engine& engine, ModelOptions options, Weighting weighting) {
  options.panel.periods = {};
  options.covariance = {};
  if (weighting == Weighting::Ignored) options.weights = {};
  return GatherSample(engine, options);
}

}  // namespace rorode
