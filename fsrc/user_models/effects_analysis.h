// PARTIALS and SIMULATE: the effects of variables on what the last model predicts (or on a function
// of the user's), and that prediction under scenarios, averaged over the sample or at its means,
// with delta-method or simulated standard errors.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void RunEffectsAnalysis(Engine& engine, const ModelOptions& options);

}  // namespace rorode
