// The predictions and the average partial effects of the double hurdle and IHS tobits.
#pragma once

#include "criteria/estimation_sample.h"
#include "criteria/fit.h"
#include "likelihoods/limited/two_equation_tobits.h"

namespace rorode {

class Engine;
struct ModelOptions;

// Serves ;List, ;Keep=, ;Res= and ;Margin. A latent class model gives the number of the class.
void ReportDoubleHurdlePredictions(Engine& engine, const ModelOptions& options,
                                   const EstimationSample& sample, const HurdleEquations& equations,
                                   const Fit& fit, std::optional<size_t> class_number = {});

}  // namespace rorode
