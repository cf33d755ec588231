// Nonlinear models of a panel with a free constant for every group, fitted by unconditional maximum
// likelihood: the slopes, the ancillary parameters and the group constants together.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

// The fixed-effects form of PROBIT, LOGIT, POISSON, TOBIT and the other single-equation models,
// which hand their command over to it.
void EstimateNonlinearPanelModel(Engine& engine, const ModelOptions& options);

}  // namespace rorode
