// The censored, truncated and grouped regressions with latent classes (;LCM).
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateLatentClassLimited(Engine& engine, const ModelOptions& options);

}  // namespace rorode
