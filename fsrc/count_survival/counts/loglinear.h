// LOGLINEAR: regressions of a positive, bounded or count outcome whose scale or mean is exp(x'b),
// the binomial model with trials, and the inverse Gaussian form of SURVIVAL.
#pragma once

#include "criteria/estimation_sample.h"
#include "estimation/fitted_model.h"
#include "likelihoods/counts/size_distribution_density.h"

namespace rorode {

class Engine;
struct ModelOptions;

// E[y] of a fitted model, or for the binomial the chance of a success.
Predictions LoglinearPredictions(const ModelRecord& record, const SeriesList& inputs);

void EstimateLoglinearModel(Engine& engine, const ModelOptions& options);

// The number of trials of each observation of a binomial model, checked with its outcome.
Series BinomialTrials(Engine& engine, const ModelOptions& options, const EstimationSample& sample);

// The distribution that ;Model= names.
SizeFamily LoglinearFamily(int model_code);

// ;Model=Inverse Gaussian of SURVIVAL: the durations are in logarithms, and may be censored.
void EstimateInverseGaussianSurvival(Engine& engine, const ModelOptions& options);

}  // namespace rorode
