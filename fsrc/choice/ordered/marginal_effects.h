// The effects of the regressors of an ordered model on the probability of each outcome.
#pragma once

#include "choice/ordered/predictions.h"
#include "criteria/fit.h"

namespace rorode {

Vector UnweightedMeans(const SeriesList& variables);

// At the means, with differences for dummies; kept as ORDE_ME. The fit holds the coefficients of
// the sample's regressors, then the free thresholds, and no more. ;Full adds a summary.
void ReportOrderedMarginalEffects(Engine& engine, const ModelOptions& options,
                                  const EstimationSample& sample, LinkCdf link, const Fit& fit);

// The summary alone, from each outcome's probability and its slope in the index, both averaged
// over a simulation.
void ReportSimulatedOrderedEffects(Engine& engine, const SeriesList& x, LinkCdf link, VectorView b,
                                   VectorView probabilities, VectorView slopes);

// The derivatives in the variables of both the index and the variance, at the points of ;Margin.
void ReportHeteroscedasticOrderedEffects(Engine& engine, const ModelOptions& options,
                                         const EstimationSample& sample, const OrderedModel& model,
                                         std::string_view model_name);

}  // namespace rorode
