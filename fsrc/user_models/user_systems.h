// Systems of the user's own functions: NLSURE fits nonlinear equations jointly (with instruments,
// by three-stage least squares), GMME fits parameters to moment equations.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void RunUserSystem(Engine& engine, const ModelOptions& options);

}  // namespace rorode
