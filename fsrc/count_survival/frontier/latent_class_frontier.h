// The stochastic frontier with latent classes (;LCM): the half normal and the exponential forms.
#pragma once

namespace rorode {

class Engine;
struct FrontierProblem;
struct ModelOptions;

// `problem` holds the sample and its least squares stage.
void EstimateLatentClassFrontier(Engine& engine, const ModelOptions& options,
                                 FrontierProblem problem);

}  // namespace rorode
