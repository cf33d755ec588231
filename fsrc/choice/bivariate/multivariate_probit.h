// MPROBIT: up to twenty probit equations with correlated errors.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateMultivariateProbit(Engine& engine, const ModelOptions& options);

}  // namespace rorode
