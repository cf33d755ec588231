// REGRESS;Alg=Step: regressors chosen one at a time by their partial F statistics.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateStepwiseRegression(Engine& engine, const ModelOptions& options);

}  // namespace rorode
