// Fitting the user's own functions: MINIMIZE, MAXIMIZE, NLSQ and FUNCTION of one function, and
// NLSURE and GMME of several.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void RunUserOptimization(Engine& engine, const ModelOptions& options);
void RunUserSystem(Engine& engine, const ModelOptions& options);

}  // namespace rorode
