// BIVARIATE, TCOR, and PROBIT with an endogenous treatment.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateBivariateProbit(Engine& engine, const ModelOptions& options);

}  // namespace rorode
