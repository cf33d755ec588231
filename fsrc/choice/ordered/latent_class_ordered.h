// The ordered choice model with latent classes (;LCM).
#pragma once

namespace rorode {

class Engine;
struct EstimationSample;
struct ModelOptions;

void EstimateLatentClassOrdered(Engine& engine, const ModelOptions& options);

}  // namespace rorode
