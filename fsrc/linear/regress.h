// REGRESS, 2SLS and LIML: the single linear equation outside panels.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateLinearRegression(Engine& engine, const ModelOptions& options);

}  // namespace rorode
