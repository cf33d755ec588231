// The random-parameters form of the single-equation models (;RPM;Fcn=...): coefficients that vary
// over the individuals of a panel, fitted by maximum simulated likelihood.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

// PROBIT, LOGIT, REGRESS, POISSON, NEGBIN and TOBIT hand their command over to it with ;RPM.
void EstimateRandomParametersModel(Engine& engine, const ModelOptions& options);

}  // namespace rorode
