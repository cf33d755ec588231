// LOGIT with random parameters and more than two outcomes: each outcome but the first has the
// coefficients of its characteristics and a normal constant of its own for each individual.
#pragma once

#include <cstddef>

#include "criteria/estimation_sample.h"
#include "panel_mixtures/random_parameters/mixture_specification.h"

namespace rorode {

class Engine;
struct ModelOptions;

// From the B of an earlier multinomial LOGIT of the same right-hand side, which has ONE.
void EstimateMixedMultinomialLogit(Engine& engine, const ModelOptions& options,
                                   const RandomParameterSpecification& specification,
                                   const EstimationSample& sample, size_t outcomes, size_t skipped);

}  // namespace rorode
