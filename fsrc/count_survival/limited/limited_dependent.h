// TOBIT, TRUNCATION, GROUPED and LOGNORMAL, and FRONTIER, which is an estimator of its own;
// BTOBIT and NTOBIT; FRAC.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateLimitedDependentModel(Engine& engine, const ModelOptions& options);
void EstimateBivariateTobit(Engine& engine, const ModelOptions& options);
void EstimatePanelFractionalResponse(Engine& engine, const ModelOptions& options);

}  // namespace rorode
