// MSCORE: Manski's maximum score estimator of a quantile of a binary response's latent variable.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateMaximumScore(Engine& engine, const ModelOptions& options);

}  // namespace rorode
