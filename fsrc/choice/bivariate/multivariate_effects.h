// The partial effects of a multivariate probit on P(one outcome is 1 | all the others are 1).
#pragma once

#include "criteria/fit.h"
#include "likelihoods/bivariate/multivariate_probit_likelihood.h"

namespace rorode {

class Engine;
struct ModelOptions;

// At the means of the selected observations, with standard errors by a parametric bootstrap.
void ReportMultivariateEffects(Engine& engine, const ModelOptions& options,
                               const ProbitSystem& system, const Fit& fit, size_t draws);

}  // namespace rorode
