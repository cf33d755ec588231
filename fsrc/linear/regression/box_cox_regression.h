// BOXCOX: linear regression in Box-Cox transformed variables.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateBoxCoxRegression(Engine& engine, const ModelOptions& options);

}  // namespace rorode
