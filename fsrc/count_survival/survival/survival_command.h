// SURVIVAL: life tables and product-limit estimates without regressors, parametric duration
// models with a ;Model= form, and otherwise the proportional hazards model.
#pragma once

#include "estimation/fitted_model.h"
#include "likelihoods/survival/survival_laws.h"

namespace rorode {

class Engine;
struct ModelOptions;

void RunSurvivalCommand(Engine& engine, const ModelOptions& options);
// ;Model=30, the inverse Gaussian duration, fitted as a loglinear model.
inline constexpr int kInverseGaussianForm = 30;

// Whether the command fits a parametric duration seen only where a held probit holds (;Select): a
// spell not selected needs no duration or regressors.
bool FitsSelectedDuration(const ModelOptions& options);

// The parts, for the command and for their tests.
void EstimateSurvivalFunction(Engine& engine, const ModelOptions& options);
void EstimateParametricSurvival(Engine& engine, const ModelOptions& options);
void EstimateCoxRegression(Engine& engine, const ModelOptions& options);

// The median duration of a parametric model, at the regressors and the variance function; then the
// hazard and the survival at each spell's own duration, its outcome (ln t, or t of the Gompertz
// forms).
Predictions ParametricSurvivalPredictions(const ModelRecord& record, const SeriesList& inputs);
// The kind of the kept model of a law, with gamma heterogeneity or without.
PredictionKind StoredSurvivalKind(SurvivalForm form, bool heterogeneity);

}  // namespace rorode
