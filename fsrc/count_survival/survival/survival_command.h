// SURVIVAL: life tables and product-limit estimates without regressors, parametric duration
// models with a ;Model= form, and otherwise the proportional hazards model.
#pragma once

#include "estimation/fitted_model.h"

namespace rorode {

class Engine;
struct ModelOptions;

void RunSurvivalCommand(Engine& engine, const ModelOptions& options);

// The parts, for the command and for their tests.
void EstimateSurvivalFunction(Engine& engine, const ModelOptions& options);
void EstimateParametricSurvival(Engine& engine, const ModelOptions& options);
void EstimateCoxRegression(Engine& engine, const ModelOptions& options);

// The median duration of a parametric model, at the regressors and the variance function.
Predictions ParametricSurvivalPredictions(const ModelRecord& record, const SeriesList& inputs);

}  // namespace rorode
