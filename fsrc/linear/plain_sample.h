// The sample of an estimator that takes no clusters, and finds any groups itself.
#pragma once

#include "criteria/estimation_sample.h"

namespace rorode {

class Engine;
struct ModelOptions;

enum class Weighting { Ignored, Used };

EstimationSample GatherPlainSample(Engine& engine, ModelOptions options, Weighting weighting);

}  // namespace rorode
