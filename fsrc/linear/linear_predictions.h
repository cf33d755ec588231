// What a linear model predicts: x'b, and for a fixed effects model that plus the mean effect.
#pragma once

#include "estimation/fitted_model.h"

namespace rorode {

struct ModelOptions;

inline constexpr std::string_view kExpectedValue = "E[y]";

// The recipe of the kinds Linear and FixedEffectsLinear.
Predictions LinearModelPredictions(const ModelRecord& record, const SeriesList& inputs);

// x'b of ;Rhs, whose series are `x`, as a model keeps it for PARTIALS and SIMULATE with the
// coefficients alone: a model of latent classes, at their average.
FittedModel LinearFittedModel(const ModelOptions& options, const SeriesList& x);

}  // namespace rorode
