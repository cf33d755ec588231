// What the estimators of counts share: start values, the fit, and the parts of its report.
#pragma once

#include <optional>

#include "count_survival/counts/count_data.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/results/model_report.h"

namespace rorode {

// In the parameters of the search, which are those that CountLaw describes.
struct CountFit {
  CountModel model;
  Fit fit;

  // As users see it: alpha for theta, P for 2 - P, rho for t, and a ratio for its logit.
  Fit Reported() const;
};

// Where the dispersion stands: alpha or the shape, or the constant of the index that the
// generalized Poisson laws have in its place; none for the laws without either.
std::optional<size_t> DispersionPlace(const CountModel& model);
// The negative binomial laws, whose search is over theta = 1 / alpha.
bool IsSearchedInTheta(CountLaw law);
// lambda for each observation.
Vector PoissonMeans(const CountModel& model, VectorView b);
// The same for the observations of a block, into `means`, which has an element for each of them.
void PoissonMeans(const CountModel& model, VectorView b, Block observations,
                  std::span<double> means);
// The negative binomial size that explains the excess variance of the Poisson residuals.
double ThetaByMoments(const CountModel& model, VectorView b);
// Poisson estimates, which are shown, and the sigma of heterogeneity that their residuals suggest.
struct HeterogeneityStart {
  Fit poisson;
  double sigma = 0;
};
HeterogeneityStart StartFromPoisson(
    Engine& engine, const ModelOptions& options, const CountData& data,
    const std::function<std::vector<std::string>(double sigma)>& notes);

// The values, with ;Start, ;Rst, ;CML and ;Dsp. Users give a correlation as rho.
RestrictedStart CountStart(Engine& engine, const ModelOptions& options, const FitRequest& request,
                           const CountModel& model, Vector values);

// The two ways that count models are fitted: Newton's method on the Hessian, or BFGS with the
// covariance from the outer product of the scores.
FitRequest NewtonRequest(FitRequest request);
FitRequest OuterProductRequest(FitRequest request);
FitRequest OuterProductRequest(const ModelOptions& options);

CountFit FitCountModel(Engine& engine, const FitRequest& request, const CountData& data,
                       CountModel model, const RestrictedStart& start);

// v and -v are alike, so a negative sigma changes its sign, and the correlation with it.
Fit WithPositiveSigma(const CountFit& fitted);

// Vuong's (1989) mean difference of the observations' ln L, in its standard errors.
double VuongStatistic(const EstimationSample& sample, const CountFit& favoured,
                      const CountFit& other, double divisor);
size_t CountZeros(const Series& y);
double PredictedZeros(const EstimationSample& sample, const CountFit& fitted);

// The notes of the data come first in the box. B holds the slopes, unless ;Par asks for all.
ModelReport CountReport(Engine& engine, const ModelOptions& options, const CountData& data,
                        const Fit& reported, ModelSummary summary);

std::string MeanNote(const EstimationSample& sample);

// The model for PARTIALS. Its parameters are those of the search. Without a second index it is of
// the tau form.
ModelRecord StoredCounts(const ModelOptions& options, PredictionKind kind);
// The record then describes the model whole (KeepCountShape) with the second index given, and the
// fitted model's parameters are those of the search.
FittedModel StoredTwoParts(const ModelOptions& options, PredictionKind kind, const CountFit& fitted,
                           TermList second_index);
// What a record keeps of a count model beside its lists (the index, the second index and the
// dispersion index, in first_variance), from which CountModelPredictions makes it again. The
// ancillary values are 1 if it has a dispersion parameter, else 0; 0, 1 or 2 for a logistic, normal
// or complementary log-log link; 1 if it has no limit, which the record cannot describe; its law;
// its second equation; 1 if the split is reversed; the points of its Hermite rule; and 1 if its
// effect is correlated with the second equation. A record of three values, which earlier files
// hold, is a Poisson or NB2 model of two parts.
void KeepCountShape(ModelRecord& record, const CountModel& model);
bool IsTruncatedAtZero(const CountModel& model);

// The recipe of the kinds Exponential and LoglinearCount, whose mean is exp(x'b) times the
// exposure; and of BetaEffectsCount, whose effects multiply it by BetaEffectsFactor.
Predictions LoglinearCountPredictions(const ModelRecord& record, const SeriesList& inputs);
// What PARTIALS keeps of a model whose mean is exp(x'b) of ;Rhs, x its regressors: the parameters
// are for the caller to fill.
FittedModel ExponentialMeanModel(const ModelOptions& options, const SeriesList& x);

// What the record of a Poisson model with latent classes keeps beside its three lists (the common
// slopes, those of each class, and the split): the number of classes, and 0 or 1 for a logistic or
// normal split.
Vector LatentClassCountShape(size_t classes, LinkCdf split);
// The recipe of the kind LatentClassCount: the mean over the classes, at their prior
// probabilities, of exp(x'b + w'b(c)) times the exposure, times F(z'g) with a split. Its
// parameters are the common slopes, those of each class, the J prior probabilities and the split's,
// as the table shows them.
Predictions LatentClassCountPredictions(const ModelRecord& record, const SeriesList& inputs);

// The mean of the factor by which a group's effect multiplies the mean of a negative binomial with
// effects of the beta distribution of parameters a and b.
template <class T>
T BetaEffectsFactor(const T& a, const T& b) {
  return b / (a - 1);
}

// The recipe of the kinds TruncatedPoisson, TruncatedNegativeBinomial (whose parameters are the
// slopes and theta) and of those that KeepCountShape describes: the mean of the count model that
// the record describes, with its exposure.
Predictions CountModelPredictions(const ModelRecord& record, const SeriesList& inputs);

// The second equation's coefficients, or its tau.
ParameterBlock SplitBlock(std::string heading, const CountModel& model);
// Those of zero inflation as the matrix ZAPTAU, and the scalar TAU.
void KeepZeroInflation(ModelReport& report, const CountFit& fitted);

// `count` of the estimates, from `first` on.
NamedMatrix EstimatesMatrix(std::string name, const Fit& fit, size_t first, size_t count);

}  // namespace rorode
