// The sample of an estimator that takes no clusters, and finds any groups itself.
#pragma once

#include "criteria/estimation_sample.h"

namespace rorode {

class Engine;
struct ModelOptions;

// What the estimator does with ;Wts. The user is warned when it is ignored, and of ;Cluster.
enum class Weighting { Ignored, Used, OwnMeaning };

EstimationSample GatherPlainSample(Engine& engine, ModelOptions options, Weighting weighting);

}  // namespace rorode
