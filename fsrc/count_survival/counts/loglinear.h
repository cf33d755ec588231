// LOGLINEAR: regressions of a positive, bounded or count outcome whose scale or mean is exp(x'b),
// the binomial model with trials, and the inverse Gaussian form of SURVIVAL.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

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

// The name (8 characters) and the title of a family that takes random parameters and latent
// classes: all but the lognormal, the beta, the generalized gamma and GB2. The exponential mean is
// then normal about exp(x'b), with its sigma.
struct SizeMixtureNames {
  std::string_view name, title;
};
std::optional<SizeMixtureNames> LoglinearMixtureNames(SizeFamily family);
// The gamma's, the Weibull's and the inverse Gaussian's P, or the exponential mean's sigma, after
// the coefficients.
bool HasLoglinearShape(SizeFamily family);

// The kind of the stored model of a family.
PredictionKind LoglinearPredictionKind(SizeFamily family);

// The options as the family reads them: the binomial's lists begin with the constant.
ModelOptions LoglinearOptions(const ModelOptions& given);

// The family of ;Model= over `sample`, whose regressors may stand in another order than those of
// ;Rhs, for the forms of the model that mix it: its data checked as LOGLINEAR checks them, its
// density, and where a search of it without the mixture starts. With `survival`, the inverse
// Gaussian durations of SURVIVAL, whose y is ln t.
struct SizeModel {
  std::shared_ptr<const Density> density;
  Vector start;
};
SizeModel LoglinearModelOver(Engine& engine, const ModelOptions& options,
                             const EstimationSample& sample, bool survival = false);

// ;Model=Inverse Gaussian of SURVIVAL: the durations are in logarithms, and may be censored.
void EstimateInverseGaussianSurvival(Engine& engine, const ModelOptions& options);

}  // namespace rorode
