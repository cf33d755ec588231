// RPMIN and RPMAX: a user function whose parameters vary across individuals about their means,
// fitted by maximum simulated likelihood; RPNLSQ: a nonlinear regression with such parameters.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void RunRandomParametersUserModel(Engine& engine, const ModelOptions& options);

}  // namespace rorode
