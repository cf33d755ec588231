// A fitted model of a binary outcome, and the reports that its probability function gives. The
// probit and the logit families share them.
#pragma once

#include <string>
#include <string_view>

#include "common/term.h"
#include "criteria/estimation_sample.h"
#include "criteria/index_prediction.h"
#include "estimation/fitted_model.h"
#include "estimation/held_equation.h"
#include "estimation/results/results_box.h"
#include "numerics/probability/links.h"

namespace rorode {

class Engine;
struct ModelOptions;

// F(x'b)
IndexPrediction LinkProbability(LinkCdf link, SeriesList x);
// F(x'b / exp(z'g))
IndexPrediction HeteroscedasticProbability(LinkCdf link, SeriesList x, SeriesList z);
inline constexpr std::string_view kProbabilityOfOne = "P(y=1)";

// The recipe of the binary models: F(x'b) of the kinds Probit, ComplementaryLogLog, Gompertz,
// Logit and Arctangent; F(x'b / exp(z'g)) of the two heteroscedastic ones; the random-effects
// probit's marginal probability; the random-effects logit's and arctangent's F(x'b + s u) averaged
// over the effect u, whose parameters are b and s and whose record keeps the points of the rule;
// and the Burr model's, whose shape the record keeps.
Predictions BinaryChoicePredictions(const ModelRecord& record, const SeriesList& inputs);

// F(x'b sqrt(1 - rho)), where rho is the share of a random effect in the latent variance.
IndexPrediction RandomEffectsProbability(LinkCdf link, SeriesList x);

struct BinaryModel {
  std::string name;             // In the box of fit measures, in 8 characters: "Probit".
  std::string plot_name;        // In the titles of plots.
  TermList inputs;              // What probability.variables() was gathered from.
  IndexPrediction probability;  // P(y = 1)
  Fit fit;                      // In the parameters that `probability` takes.
  bool predicts_share = false;  // The predicted value is the probability itself, not 0 or 1.

  Vector Probabilities() const { return probability.ForEachObservation(fit.estimates); }
};

// What the look at a binary model's outcomes finds.
struct BinaryOutcome {
  RestrictedModel constant_only;  // The model of a constant alone.
  bool has_proportions = false;   // HasProportions(y)
  bool exactly_binary = false;    // Every outcome exactly 0 or 1.
};
// Ends the command unless y lies in [0, 1] and varies; in one pass over y.
BinaryOutcome CheckBinaryOutcome(Engine& engine, const EstimationSample& sample);
bool HasProportions(const Series& y);

// Names the regressors that separate the zeros from the ones, before a fit.
// Only an outcome that is every time exactly 0 or 1 is looked at.
void WarnOfSeparation(Engine& engine, const EstimationSample& sample, bool exactly_binary);
// Ends the command after a fit that predicts every observation perfectly, and so has no maximum.
void RequireOverlap(Engine& engine, const Fit& fit);

// ;Start=list;Load: an equation that was estimated elsewhere is held for SELECT.
void HoldGivenEquation(Engine& engine, const ModelOptions& options,
                       HeldSelectionEquation::Kind kind);

// The probability above which a one is predicted: that of ;Limit=, or one half.
double PredictionThreshold(const ModelOptions& options);

// Serves ;Summarize, ;List, ;Keep=, ;Res=, ;Prob= and ;ROC. The summary is of an outcome that has
// no proportions (HasProportions).
void ReportBinaryPredictions(Engine& engine, const ModelOptions& options,
                             const EstimationSample& sample, const BinaryModel& model,
                             bool has_proportions);
// Only the listing and the kept variables.
void ListBinaryPredictions(Engine& engine, const ModelOptions& options, const BinaryModel& model);

}  // namespace rorode
