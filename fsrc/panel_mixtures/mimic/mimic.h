// MIMIC: multiple indicators and multiple causes of one latent variable, fitted by maximum
// simulated likelihood over the latent variable's normal term.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

// MIMIC;Lhs=indicators;Rhs=causes;Model=list$, with a letter of R, P, L, C or T for each indicator.
void EstimateMimicModel(Engine& engine, const ModelOptions& options);

}  // namespace rorode
