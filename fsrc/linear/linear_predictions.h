// What a linear model predicts: x'b, and for a fixed effects model that plus the mean effect.
#pragma once

#include "estimation/fitted_model.h"

namespace rorode {

inline constexpr std::string_view kExpectedValue = "E[y]";

// The recipe of the kinds Linear and FixedEffectsLinear.
Predictions LinearModelPredictions(const ModelRecord& record, const SeriesList& inputs);

}  // namespace rorode
