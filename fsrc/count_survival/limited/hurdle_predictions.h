// The predictions and the average partial effects of the double hurdle and IHS tobits.
#pragma once

#include "criteria/estimation_sample.h"
#include "criteria/fit.h"
#include "criteria/parameter_layout.h"
#include "likelihoods/limited/two_equation_tobits.h"

namespace rorode {

class Engine;
struct ModelOptions;

// Serves ;List, ;Keep=, ;Res= and ;Margin, with the fit's parameters where `layout` places them. A
// latent class model gives the number of the class, and keeps the predictions itself.
void ReportDoubleHurdlePredictions(Engine& engine, const ModelOptions& options,
                                   const EstimationSample& sample, const HurdleEquations& equations,
                                   const ParameterLayout& layout, const Fit& fit,
                                   std::optional<size_t> class_number = {});

// E[y] of each row of the sample at the parameters b, placed as `layout` places them.
Vector DoubleHurdleMeans(const EstimationSample& sample, const HurdleEquations& equations,
                         const ParameterLayout& layout, VectorView b);

}  // namespace rorode
