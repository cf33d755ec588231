// The Weibull, lognormal and loglogistic duration models with latent classes (;LCM), whose ;Pds
// gives the individuals of the panel and not the records of one spell.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateLatentClassSurvival(Engine& engine, const ModelOptions& options);

}  // namespace rorode
