// A fitted censored, truncated or grouped regression, and what follows from its conditional mean.
#pragma once

#include "count_survival/limited/limits.h"
#include "criteria/fit.h"
#include "criteria/parameter_layout.h"
#include "estimation/fitted_model.h"
#include "estimation/results/predictions.h"

namespace rorode {

struct LimitedModel {
  LimitForm form = LimitForm::Censored;
  Limits limits;
  TermList variance;  // The standard deviation is sigma exp(z'g).
  Fit fit;
  ParameterLayout layout;  // Of the fit: b, the g of z if there are variables z, and sigma.
};

// A limit as a record keeps it: its value times its variable, ONE for a fixed point.
StoredLimit StoredLimitOf(const Limit& limit);

// Of grouped data, the latent regression: x'b.
std::optional<FittedModel> StoredLimitedModel(const ModelOptions& options,
                                              const LimitedModel& model);

// The recipe of the kinds Tobit and TruncatedRegression: E[y] at the limits, censored or truncated.
// Of random effects, whose record keeps the points of the rule, it is averaged over the effect,
// whose loading follows sigma.
Predictions LimitedModelPredictions(const ModelRecord& record, const SeriesList& inputs);

// Its inputs are the regressors, z and the variables among the limits.
PredictionListing LimitedPredictions(const ModelOptions& options, const LimitedModel& model);

// Serves ;Margin, ;List, ;Keep= and ;Res=.
void ReportEffectsAndPredictions(Engine& engine, const ModelOptions& options,
                                 const EstimationSample& sample, const LimitedModel& model);

}  // namespace rorode
