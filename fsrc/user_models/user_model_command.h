// The commands on the user's own functions: MINIMIZE, MAXIMIZE, NLSQ, FUNCTION, NLSURE, GMME,
// FPLOT, SOLVE and FINTEGRATE. Each runs the checks that they share, and then its own stage.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void RunUserModelCommand(Engine& engine, const ModelOptions& options);

}  // namespace rorode
