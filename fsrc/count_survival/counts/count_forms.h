// The estimators among which the count commands choose.
#pragma once

#include "count_survival/counts/count_fit.h"

namespace rorode {

enum class CountForm;

struct PoissonStage {
  Fit fit;
  double constant_only = 0;  // ln L
};

void EstimatePoisson(Engine& engine, const ModelOptions& options, const CountData& data);
// The same as a step to another model: it is shown, but ;Start, ;Rst and the like wait.
PoissonStage FitPoissonStage(Engine& engine, const ModelOptions& options, const CountData& data);

// The laws with a dispersion parameter: negative binomial, gamma, generalized Poisson and so on.
void EstimateDispersedCounts(Engine& engine, const ModelOptions& options, const CountData& data);
CountFit FitDispersedStage(Engine& engine, const ModelOptions& options, const CountData& data,
                           CountLaw law, const PoissonStage& poisson);
bool IsGeneralizedPoissonP(CountForm form);
// Of such a law: which the command names (NB2 for a name that has no law of its own), the variables
// of its dispersion (the generalized Poisson's begin with ONE), where its parameters start from the
// Poisson coefficients, their names and headings, and the title of its model.
CountLaw DispersedLaw(const ModelOptions& options);
TermList DispersionTerms(Engine& engine, const ModelOptions& options, CountLaw law);
Vector DispersedStart(const CountModel& model, VectorView poisson);
ParameterLayout DispersedLayout(const CountModel& model);
std::string_view DispersedTitle(CountLaw law);
// The law of the count in a model of two parts: Poisson, gamma, or else NB2.
CountLaw TwoPartLaw(const ModelOptions& options);
// The likelihood-ratio tests that lead from a constant to the Poisson model, and on to this one
// unless its label is empty.
void AddRestrictionTests(std::vector<std::string>& notes, std::string_view family,
                         const PoissonStage& poisson, std::string_view label, const Fit& fit);

void EstimateHurdle(Engine& engine, const ModelOptions& options, const CountData& data);
void EstimateZeroInflated(Engine& engine, const ModelOptions& options, const CountData& data);
void EstimateNegativeBinomialX(Engine& engine, const ModelOptions& options, const CountData& data);
// Normal heterogeneity and underreporting.
void EstimateExtendedCountModel(Engine& engine, const ModelOptions& options, const CountData& data);

void EstimatePanelCounts(Engine& engine, const ModelOptions& options,
                         const EstimationSample& panel);
void EstimateSupportPoints(Engine& engine, const ModelOptions& options,
                           const EstimationSample& panel);

// Selection and treatment by maximum likelihood.
void EstimateSelectedCountModel(Engine& engine, const ModelOptions& options,
                                const EstimationSample& sample);
// Selection in two steps: the selected observations, with the inverse Mills ratio as a regressor.
CountData PrepareSecondStep(Engine& engine, const ModelOptions& options,
                            const EstimationSample& all);

}  // namespace rorode
