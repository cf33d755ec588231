// The linear regression with latent classes (;LCM): y = x'b(j) + e, e normal with sd s(j), in the
// class j of the individual.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateLatentClassRegression(Engine& engine, const ModelOptions& options);

}  // namespace rorode
