// How a simulated estimator makes its draws, as ;Halton and the HALTON command say.
#pragma once

#include "numerics/random/observation_draws.h"

namespace rorode {

class Engine;
struct ModelOptions;

// After HALTON;Report it also describes the Halton draws.
DrawRules DrawRulesInForce(Engine& engine, const ModelOptions& options);

}  // namespace rorode
