// LOGLINEAR: regressions of a positive, bounded or count outcome whose scale or mean is exp(x'b),
// the binomial model with trials, and the inverse Gaussian form of SURVIVAL.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateLoglinearModel(Engine& engine, const ModelOptions& options);

// ;Model=Inverse Gaussian of SURVIVAL: the durations are in logarithms, and may be censored.
void EstimateInverseGaussianSurvival(Engine& engine, const ModelOptions& options);

}  // namespace rorode
