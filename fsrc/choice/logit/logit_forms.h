// The estimators that LOGIT chooses among, and what they share.
#pragma once

#include <optional>

#include "choice/binary/binary_model.h"
#include "choice/logit/logit_data.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/results/model_report.h"
#include "estimation/results/partial_effects.h"

namespace rorode {

void EstimateBinaryLogit(Engine& engine, const ModelOptions& options, const LogitData& data);
void EstimateHeteroscedasticLogit(Engine& engine, const ModelOptions& options,
                                  const LogitData& data);
void EstimateScobitOrArctangent(Engine& engine, const ModelOptions& options, const LogitData& data);
void EstimateMultinomialLogit(Engine& engine, const ModelOptions& options, const LogitData& data);
void EstimateMaximumEntropyLogit(Engine& engine, const ModelOptions& options,
                                 const LogitData& data);
void EstimateRandomEffectsLogit(Engine& engine, const ModelOptions& options, const LogitData& data);
// `panel` still has its incomplete observations.
void EstimateConditionalLogit(Engine& engine, const ModelOptions& options, const LogitData& data,
                              const EstimationSample& panel);
void CheckSemiparametricRequest(Engine& engine, const ModelOptions& options);
void EstimateSemiparametricChoice(Engine& engine, const ModelOptions& options,
                                  const LogitData& data);
void EstimateLogitWithSelection(Engine& engine, const ModelOptions& options);

// ---- Fitting.

// The multinomial density, or the sequential one if that was asked for.
std::shared_ptr<const Density> OutcomeDensity(const ModelOptions& options, const LogitData& data);

// The matrix whose inverse is the covariance of a logit: the one asked for, else the outer product
// of the scores; the Hessian where the outcomes are shares or sequential.
Curvature LogitInformation(const ModelOptions& options, const LogitData& data,
                           std::optional<Curvature> asked);

// Unless the request says otherwise the covariance is the inverse outer product of the scores. A
// sandwich always stands between inverse Hessians. Serves ;CKR=matrix.
Fit FitLogit(Engine& engine, const ModelOptions& options, const LogitData& data,
             const Likelihood& likelihood, const RestrictedStart& start, FitRequest request);
Fit FitLogit(Engine& engine, const ModelOptions& options, const LogitData& data,
             const Likelihood& likelihood, Vector start, FitRequest request);

// The coefficients of the outcomes alone, where other parameters follow them.
Fit CoefficientsOf(const LogitData& data, Fit fit);

// ---- Reporting. In each fit the coefficients come first, outcome by outcome.

// The blocks of the outcomes' coefficients, as the table shows them. The parameters of several
// outcomes, and those beside a random effect, are labelled by number.
std::vector<ParameterBlock> OutcomeBlocks(const ModelOptions& options, const LogitData& data);

// The box, the table of those coefficients, B_LOGIT and the stored model of a plain logit.
ModelReport LogitReport(Engine& engine, const ModelOptions& options, const LogitData& data,
                        const Fit& fit, ModelSummary summary);

// A summary that compares the model with that of constants only.
ModelSummary AgainstConstants(const ModelOptions& options, const LogitData& data,
                              std::string title);

// What follows the table of a binary or multinomial logit: ;Hold, ;Margin and the predictions.
void ReportAfterLogit(Engine& engine, const ModelOptions& options, const LogitData& data,
                      const Fit& fit);

// The binary models.
// The recipe of the kinds MultinomialLogit and SequentialLogit: P(y=j) for each outcome, from the
// first; averaged over the effect of the random-effects multinomial logit.
Predictions MultinomialLogitPredictions(const ModelRecord& record, const SeriesList& inputs);

BinaryModel BinaryLogitModel(const ModelOptions& options, const LogitData& data, const Fit& fit);
BinaryModel ArctangentModel(const ModelOptions& options, const LogitData& data, const Fit& fit);
void AddHosmerLemeshowIfAsked(ModelSummary& summary, const ModelOptions& options,
                              const LogitData& data, const BinaryModel& model);
void ShowOddsRatiosIfAsked(ModelReport& report, const ModelOptions& options, const LogitData& data);
EffectsReport EffectsAtMeans();
// Averaged over the sample, unless the command names points.
EffectsReport BinaryLogitEffects(const ModelOptions& options);
// Fit measures, prediction tables, the listing and ;ROC.
void ReportBinaryLogitPredictions(Engine& engine, const ModelOptions& options,
                                  const LogitData& data, const BinaryModel& model);

// ;Hold(IMR=name): the normal density at the quantile of the observed outcome's probability, over
// that probability. With two outcomes it is negative for the zeros.
void KeepSelectivityTerms(Engine& engine, const ModelOptions& options, const LogitData& data,
                          const Likelihood& likelihood, VectorView b);

}  // namespace rorode
