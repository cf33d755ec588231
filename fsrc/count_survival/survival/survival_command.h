// SURVIVAL: life tables and product-limit estimates without regressors, parametric duration
// models with a ;Model= form, and otherwise the proportional hazards model.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void RunSurvivalCommand(Engine& engine, const ModelOptions& options);

// The parts, for the command and for their tests.
void EstimateSurvivalFunction(Engine& engine, const ModelOptions& options);
void EstimateParametricSurvival(Engine& engine, const ModelOptions& options);
void EstimateCoxRegression(Engine& engine, const ModelOptions& options);

}  // namespace rorode
