// The Poisson and negative binomial models with latent classes (;LCM).
#pragma once

namespace rorode {

class Engine;
struct EstimationSample;
struct ModelOptions;

void EstimateLatentClassCounts(Engine& engine, const ModelOptions& options,
                               const EstimationSample& sample);

}  // namespace rorode
