// How a simulated estimator makes its draws, as ;Halton and the HALTON command say.
#pragma once

#include "numerics/random/draws.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The method, the number of draws (;Pts), the seed of CALC;Ran that the pseudo-random draws of each
// unit start from, and the rules of the HALTON command, without terms. After HALTON;Report it also
// describes the Halton draws.
DrawPlan DrawPlanInForce(Engine& engine, const ModelOptions& options);

}  // namespace rorode
