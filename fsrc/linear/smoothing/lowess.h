// LOWESS, and the stochastic frontier that stands on it.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateLowessRegression(Engine& engine, const ModelOptions& options);

// Takes the local fit as the frontier, and estimates lambda again from its residuals.
void EstimateLowessFrontier(Engine& engine, const ModelOptions& options, double start_lambda);

}  // namespace rorode
