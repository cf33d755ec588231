// HREG: regression with groupwise or multiplicative heteroscedasticity.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateHeteroscedasticRegression(Engine& engine, const ModelOptions& options);

}  // namespace rorode
