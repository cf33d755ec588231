// A user function while one of its parameters runs over a range: FPLOT draws it, SOLVE finds its
// roots, FINTEGRATE integrates it.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void RunFunctionRange(Engine& engine, const ModelOptions& options);

}  // namespace rorode
