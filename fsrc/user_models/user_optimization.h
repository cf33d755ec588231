// Fitting one function of the user's own: MINIMIZE, MAXIMIZE, NLSQ and FUNCTION.
#pragma once

#include "user_models/user_function_setup.h"

namespace rorode {

class Engine;
struct ModelOptions;

void RunUserOptimization(Engine& engine, const ModelOptions& options);

// The same for a function that is set up already.
void FitUserFunction(Engine& engine, const ModelOptions& options, const UserFunctionSetup& setup);

}  // namespace rorode
