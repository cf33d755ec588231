/*
 * Fits count models by maximum likelihood and carries the results to reports, stored records and
 * predictions. The search works on scales of its own: CountStart converts given values to them,
 * FitCountModel searches, and CountFit::Reported converts back. Stored models keep the estimates
 * on the scale of the search, together with a vector of codes that KeepCountShape writes and
 * ModelOfShape reads, so these two must agree on each position. CountModelPredictions rebuilds a
 * model from such a record and turns it into formulas for the expected count.
 */
#include "count_survival/counts/count_fit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/count_options.h"
#include "criteria/dual.h"
#include "criteria/likelihood_sums.h"
#include "criteria/link.h"
#include "estimation/results/estimates_table.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "linear/start_values.h"
#include "numerics/cross_products.h"
#include "numerics/lanes.h"

namespace rorode {
namespace {

using enum CountLaw;

// The slope of -1 leaves the variance as it was and changes the sign of the covariances with the
// other parameters.
Fit Negated(const Fit& fit, size_t parameter) {
  return Reparameterized(fit, parameter, -fit.estimates[parameter], -1);
}

// Nothing for a value that the law cannot take.
std::optional<double> WorkingDispersion(CountLaw law, double value) {
  // For the laws searched in theta and for PolyaAeppli this inverts the conversion in
  // CountFit::Reported. A value of 0.5 becomes the theta 2; for PolyaAeppli, 0.25 becomes log(0.25
  // / 0.75) = -1.0986, and a value of 1 or more gives nothing.
  if (IsSearchedInTheta(law)) return 1 / value;
  if (law == Consul) return std::log(value);
  if (law != PolyaAeppli) return value;
  return value < 1 ? std::optional(LinkQuantile(LinkCdf::Logistic, value)) : std::nullopt;
}

// Maps a correlation to the whole line: 0.6 becomes 0.6 / 0.8 = 0.75, which CountFit::Reported
// turns back into 0.6. At 1 or beyond the formula has no finite value, so such a start is first
// pulled back to 0.9 with its sign kept.
double WorkingCorrelation(double rho) {
  constexpr double kLargestStart = 0.9;
  if (std::abs(rho) >= 1) rho = std::copysign(kLargestStart, rho);
  return rho / std::sqrt(1 - rho * rho);
}

Vector LogLikelihoods(const EstimationSample& sample, const CountModel& model, VectorView b) {
  return LogLikelihoodTermsAt(*CountDataLikelihood(sample, model), b);
}

// The excess variance, a lambda^2, is regressed on lambda^2.
double SigmaByMoments(const CountModel& model, VectorView b) {
  constexpr double kWithoutOverdispersion = 0.1;
  const Vector lambda = PoissonMeans(model, b);
  double products = 0;
  double squares = 0;
  for (size_t i = 0; i < lambda.size(); ++i) {
    const double residual = model.y[i] - lambda[i];
    const double square = lambda[i] * lambda[i];
    products += (residual * residual - lambda[i]) * square;
    squares += square * square;
  }
  // The slope of a regression without a constant.
  const double a = products / squares;
  // Solves u (u - 1) = a for its positive root and returns log u. For a = 2, u = (1 + 3) / 2 = 2
  // and the result is 0.693. Without excess variance a fixed small value stands in.
  return a > 0 ? std::log((1 + std::sqrt(1 + 4 * a)) / 2) : kWithoutOverdispersion;
}

Series LogExposure(const Series& exposure) {
  // An empty series stays empty, which PoissonMeans takes to mean that there is no exposure.
  if (exposure.empty()) return {};
  Vector logs;
  for (const double e : exposure) logs.push_back(Log(e));
  return {exposure.name(), std::move(logs)};
}

}  // namespace

bool IsSearchedInTheta(CountLaw law) {
  return law == NegativeBinomial2 || law == NegativeBinomial1 || law == NegativeBinomialP;
}

// Each conversion takes its value and slope from the estimates of the search, while the changes
// build up in the copy. The blocks are distinct, so one conversion does not disturb the input of
// another.
Fit CountFit::Reported() const {
  Fit reported = fit;
  const ParameterLayout layout = model.layout();
  const auto convert = [&](BlockRole role, const auto& value_and_slope) {
    const size_t place = layout.range(role).first;
    const auto [value, slope] = value_and_slope(fit.estimates[place]);
    reported = Reparameterized(reported, place, value, slope);
  };
  if (IsSearchedInTheta(model.law)) {
    // A theta of 2 is reported as 0.5. The slope there is -0.25, so a standard error of 0.4
    // becomes 0.1.
    convert(BlockRole::Dispersion,
            [](double theta) { return std::pair(1 / theta, -1 / (theta * theta)); });
    for (size_t j = 0; j < model.w.size(); ++j) {
      // The reciprocal of exp(w'd) is exp(-w'd), so going from theta to its inverse changes the
      // sign of these coefficients.
      reported = Negated(reported, layout.range(BlockRole::DispersionIndex).first + j);
    }
  }
  if (model.law == NegativeBinomialP) {
    // A q of 0.5 is reported as 1.5, with the same standard error.
    convert(BlockRole::Power, [](double q) { return std::pair(2 - q, -1.0); });
  }
  if (model.law == PolyaAeppli) {
    convert(BlockRole::Dispersion, [](double logit) {
      const Derivatives ratio = Cdf(LinkCdf::Logistic, logit);
      return std::pair(ratio.value, ratio.first);
    });
  }
  if (model.correlated) {
    // For t = 0.75 the correlation is 0.75 / 1.25 = 0.6 and the slope is 1.25^-3 = 0.512.
    convert(BlockRole::Correlation,
            [](double t) { return std::pair(t / std::hypot(1, t), std::pow(1 + t * t, -1.5)); });
  }
  return reported;
}

Vector PoissonMeans(const CountModel& model, VectorView b) {
  // A model without regressors has no series to take the length from and gives an empty vector.
  Vector means(model.x.empty() ? 0 : model.x.front().size());
  ParallelBlocks(means.size(), [&](Block block) {
    // Each block writes its own stretch of the result, so the blocks need no locking.
    PoissonMeans(model, b, block, std::span(means).subspan(block.begin, block.size()));
  });
  return means;
}

void PoissonMeans(const CountModel& model, VectorView b, Block observations,
                  std::span<double> means) {
  // The linear combination is added to what the span holds, so it has to start from zero.
  std::ranges::fill(means, 0.0);
  AddLinearCombination(means, ViewsOf(model.x), observations, b);
  if (!model.log_exposure.empty()) {
    // The span starts at the block's first observation, while the exposure is addressed by its
    // place in the sample.
    for (size_t t = 0; t < means.size(); ++t)
      means[t] += model.log_exposure[observations.begin + t];
  }
  // As the density's mean: the same on every processor.
  ExpOfEach(means, means);
}

// Matches a variance of lambda + lambda^2 / theta to the residuals. With squared residuals summing
// to 30, means to 20 and squared means to 40, the excess is 10 and theta is 4. Where there is no
// excess, a fixed start is used.
double ThetaByMoments(const CountModel& model, VectorView b) {
  constexpr double kWithoutOverdispersion = 5;
  const Vector lambda = PoissonMeans(model, b);
  const double excess = SumOfSquares(model.y.values() - lambda) - Sum(lambda);
  return excess > 0 ? SumOfSquares(lambda) / excess : kWithoutOverdispersion;
}

// Fits a plain Poisson model, prints it as a preliminary result and derives a start for sigma from
// its residuals. The caller supplies the notes for the printed box, given that sigma.
HeterogeneityStart StartFromPoisson(
    Engine& engine, const ModelOptions& options, const CountData& data,
    const std::function<std::vector<std::string>(double sigma)>& notes) {
  const SingleEquation equation{EquationFamily::Poisson, data.exposure};
  const Fit fit = FitSingleEquationModel(engine, data.sample, equation);
  const double sigma = SigmaByMoments(data.poisson, fit.estimates);
  ModelReport report =
      LikelihoodReport(engine, options, data.sample, fit,
                       {.title = "Unrestricted Poisson Regression Start Values",
                        .restricted = {{ConstantOnlyLogLikelihood(engine, data.sample, equation)}},
                        .notes = notes(sigma),
                        .is_preliminary = true});
  report.table.layout.blocks = {Coefficients("", data.sample.x)};
  PrintResults(engine, options, report);
  // Zero is a stationary point, which a search from near it is slow to leave.
  constexpr double kSmallestStart = 0.1;
  // The notes were given sigma before this floor: a value of 0.03 is passed to them as it is, and
  // 0.1 is returned.
  return {fit, std::max(sigma, kSmallestStart)};
}

// The place of the single dispersion parameter or, where the model has none, of the first
// coefficient of the dispersion index. Nothing if the model has neither.
std::optional<size_t> DispersionPlace(const CountModel& model) {
  const ParameterLayout layout = model.layout();
  const std::optional<ParameterRange> place = layout.has(BlockRole::Dispersion)
                                                  ? layout.find(BlockRole::Dispersion)
                                                  : layout.find(BlockRole::DispersionIndex);
  if (!place) return std::nullopt;
  return place->first;
}

RestrictedStart CountStart(Engine& engine, const ModelOptions& options, const FitRequest& request,
                           const CountModel& model, Vector values) {
  RestrictedStart start = ParseParameterRestrictions(engine, request.start, std::move(values));
  if (options.count->dispersion && model.law != Poisson && model.law != NegativeBinomialX) {
    const std::optional<size_t> place = DispersionPlace(model);
    const auto value = WorkingDispersion(model.law, *options.count->dispersion);
    // A value that the law cannot take leaves the parameter free.
    if (place && value) start.Fix(*place, *value);
  }
  if (model.correlated) {
    const size_t rho = model.layout().range(BlockRole::Correlation).first;
    // The start arrives as a correlation and is moved to the scale of the search once, after the
    // restrictions have been parsed.
    start.values[rho] = WorkingCorrelation(start.values[rho]);
    if (start.is_fixed(rho)) {
      // A fixed value in the rules is also a correlation and needs the same conversion. It takes
      // precedence over the option that sets the correlation to zero.
      start.Fix(rho, WorkingCorrelation(start.rules[rho].fixed_value));
    } else if (options.count->no_correlation) {
      start.Fix(rho, 0);
    }
  }
  return start;
}

FitRequest NewtonRequest(FitRequest request) {
  request.Prefer(SearchMethod::Newton, Curvature::Hessian);
  return request;
}

FitRequest OuterProductRequest(FitRequest request) {
  request.Prefer(SearchMethod::Bfgs, Curvature::OuterProduct);
  return request;
}

FitRequest OuterProductRequest(const ModelOptions& options) {
  return OuterProductRequest(FitRequest::From(options));
}

CountFit FitCountModel(Engine& engine, const FitRequest& request, const CountData& data,
                       CountModel model, const RestrictedStart& start) {
  const std::shared_ptr<const Likelihood> likelihood = CountDataLikelihood(data.sample, model);
  Fit fit = FitByMaximumLikelihood(engine, request, data.sample, *likelihood, start);
  // The correction reads the model's layout and changes the fit, so it comes before both are moved
  // into the result.
  if (data.correct_covariance) data.correct_covariance(model, *likelihood, fit);
  return {std::move(model), std::move(fit)};
}

// Where sigma is negative, it and the correlation change sign together, which keeps the sign of
// their product: -0.8 and 0.5 become 0.8 and -0.5. The scale of the correlation's search is odd in
// it, so the sign can be changed there directly.
Fit WithPositiveSigma(const CountFit& fitted) {
  const ParameterLayout layout = fitted.model.layout();
  const std::optional<ParameterRange> sigma = layout.find(BlockRole::Heterogeneity);
  if (!sigma || fitted.fit.estimates[sigma->first] >= 0) return fitted.fit;
  const Fit fit = Negated(fitted.fit, sigma->first);
  return fitted.model.correlated ? Negated(fit, layout.range(BlockRole::Correlation).first) : fit;
}

// The mean difference in log likelihood per observation, over its standard error; a positive value
// speaks for the favoured model. Both models must describe the same rows, since the terms are
// subtracted in pairs. The caller's divisor sets how the variance is scaled.
double VuongStatistic(const EstimationSample& sample, const CountFit& favoured,
                      const CountFit& other, double divisor) {
  Vector m = LogLikelihoods(sample, favoured.model, favoured.fit.estimates) -
             LogLikelihoods(sample, other.model, other.fit.estimates);
  const auto n = static_cast<double>(m.size());
  const double mean = Sum(m) / n;
  for (double& difference : m) difference -= mean;
  const double variance = SumOfSquares(m) / divisor;
  // For a mean of 0.1, a variance of 0.25 and 100 observations this is 0.1 * sqrt(400) = 2.
  // Differences that do not vary give 0 instead of a division by zero.
  return variance > 0 ? mean * std::sqrt(n / variance) : 0;
}

size_t CountZeros(const Series& y) { return static_cast<size_t>(std::ranges::count(y, 0.0)); }

double PredictedZeros(const EstimationSample& sample, const CountFit& fitted) {
  // Without the limit, and with each y set to 0, a term of the likelihood is the log probability
  // of a zero. The sum of the probabilities is the expected number of zeros.
  CountModel at_zero = fitted.model.WithoutLimit();
  at_zero.y = Series("", Vector(sample.size()));
  double zeros = 0;
  for (const double l : LogLikelihoods(sample, at_zero, fitted.fit.estimates)) zeros += std::exp(l);
  return zeros;
}

ModelReport CountReport(Engine& engine, const ModelOptions& options, const CountData& data,
                        const Fit& reported, ModelSummary summary) {
  const EstimationSample& sample = data.sample;
  // What the data had to say comes before the notes of the model.
  summary.notes.insert(summary.notes.begin(), data.notes.begin(), data.notes.end());
  if (reported.two_step || data.correct_covariance) {
    summary.notes.push_back("Cov. matrix corrected for 2 step estimation");
  }
  if (reported.robust) summary.notes.push_back("Robust (sandwich) estimator used for VC");
  ModelReport report = LikelihoodReport(engine, options, sample, reported, std::move(summary));

  const VectorView y = sample.y();
  const CentredMoments moments = ComputeCentredMoments({&y, 1}, sample.weights);
  report.scalars.ybar = moments.means.front();
  report.scalars.sy = std::sqrt(moments.products(0, 0) / (moments.sum_of_weights - 1));
  constexpr double kLargestCount = 1e18;
  // Adding 0.5 makes the cast round to the nearest number: weights summing to 99.7 give 100. The
  // cap keeps a huge sum within the range of the cast.
  report.scalars.nreg = static_cast<size_t>(std::min(moments.sum_of_weights + 0.5, kLargestCount));
  // Unless all parameters are asked for, b holds just the coefficients of x, which come first.
  if (!options.parameters.keep_all) report.parameters_in_b = sample.x.size();
  return report;
}

std::string MeanNote(const EstimationSample& sample) {
  return format::Text("('Mean of LHS Variable = ',F16.5)", sample.Mean(sample.y()));
}

ModelRecord StoredCounts(const ModelOptions& options, PredictionKind kind) {
  ModelRecord model{
      .kind = kind, .index = options.variables.rhs, .outcome = options.variables.lhs.front()};
  if (options.count->exposure) model.exposure = Term(*options.count->exposure);
  return model;
}

FittedModel StoredTwoParts(const ModelOptions& options, PredictionKind kind, const CountFit& fitted,
                           TermList second_index) {
  // These are the estimates of the search and not those of CountFit::Reported, because the model
  // rebuilt from the record reads them on that scale.
  FittedModel model{.parameters = fitted.fit.estimates,
                    .covariance = fitted.fit.covariance,
                    .record = StoredCounts(options, kind)};
  model.record.second_index = std::move(second_index);
  KeepCountShape(model.record, fitted.model);
  return model;
}

namespace {

// The number of entries that KeepCountShape writes. ModelOfShape also takes a shorter form with
// the first three.
constexpr size_t kShapeSize = 8;

// ModelOfShape reverses these codes, so a change here needs one there.
double LinkCode(LinkCdf link) {
  return link == LinkCdf::Logistic ? 0.0 : (link == LinkCdf::Normal ? 1.0 : 2.0);
}

// The value of an enumeration that a record keeps, if it is one.
template <class Enumeration>
std::optional<Enumeration> Code(double value, Enumeration last) {
  // The range test is negated so that a NaN fails it. A value such as 2.5 is refused as well. The
  // enumerators must run from 0 to the last one without gaps.
  if (!(value >= 0 && value <= static_cast<double>(last)) || value != std::floor(value)) {
    return std::nullopt;
  }
  return static_cast<Enumeration>(static_cast<int>(value));
}

// The model that KeepCountShape described, over the series of the record.
std::optional<CountModel> ModelOfShape(const ModelRecord& record, RecordSeries& series) {
  const Vector& shape = record.ancillary;
  if (shape.size() != 3 && shape.size() != kShapeSize) return std::nullopt;
  const std::optional<LinkCdf> link =
      shape[1] == 0
          ? LinkCdf::Logistic
          : (shape[1] == 1
                 ? std::optional(LinkCdf::Normal)
                 : (shape[1] == 2 ? std::optional(LinkCdf::ComplementaryLogLog) : std::nullopt));
  // The third entry is 1 for a model without a limit; a record of a limited model gives nothing,
  // because the limits are not in it.
  if (shape[2] != 1 || !link) return std::nullopt;
  CountModel model{.x = std::move(series.index),
                   .w = std::move(series.first_variance),
                   .log_exposure = LogExposure(series.exposure),
                   .link = *link,
                   .z = std::move(series.second_index)};
  // The short form has no codes for the law and the second equation. The dispersion flag chooses
  // between two laws, and the kind of the record chooses the second equation.
  if (shape.size() == 3) {
    model.law = shape[0] == 1 ? CountLaw::NegativeBinomial2 : CountLaw::Poisson;
    model.second = record.kind == PredictionKind::HurdleCount ? SecondEquation::Hurdle
                                                              : SecondEquation::ZeroInflation;
    return model;
  }
  const std::optional<CountLaw> law = Code(shape[3], CountLaw::PoissonInverseGaussian);
  const std::optional<SecondEquation> second = Code(shape[4], SecondEquation::IncidentalTruncation);
  const std::optional<size_t> points = Code<size_t>(shape[6], kMostQuadraturePoints);
  if (!law || !second || !points) return std::nullopt;
  model.law = *law;
  model.second = *second;
  model.reversed_split = shape[5] == 1;
  // The record holds the number of quadrature points, and the rule is built again from it. Zero
  // means no heterogeneity.
  if (*points > 0) model.heterogeneity = NormalExpectationRule(*points);
  model.correlated = shape[7] == 1;
  // The treatment is the last regressor, and its indicator.
  if (model.second == SecondEquation::Treatment) {
    if (model.x.empty()) return std::nullopt;
    model.indicator = IndicatorAbove(model.x.back(), 0.5);
  }
  return model;
}

}  // namespace

// ModelOfShape reads these entries by position. The law and the second equation are kept as the
// numbers of their enumerators, so putting those in another order would change what stored records
// mean.
void KeepCountShape(ModelRecord& record, const CountModel& model) {
  record.ancillary = {model.layout().has(BlockRole::Dispersion) ? 1.0 : 0.0,
                      LinkCode(model.link),
                      model.limit_kind == CountLimit::None ? 1.0 : 0.0,
                      static_cast<double>(model.law),
                      static_cast<double>(model.second),
                      model.reversed_split ? 1.0 : 0.0,
                      static_cast<double>(model.heterogeneity.size()),
                      model.correlated ? 1.0 : 0.0};
}

// Gives an empty result for a record of another kind.
Predictions LoglinearCountPredictions(const ModelRecord& record, const SeriesList& inputs) {
  const bool beta = record.kind == PredictionKind::BetaEffectsCount;
  if (record.kind != PredictionKind::Exponential && record.kind != PredictionKind::LoglinearCount &&
      !beta) {
    return {};
  }
  RecordSeries series = SplitInputs(record, inputs);
  // The counts are left empty, since the mean does not depend on them.
  IndexPrediction mean = MeanOf(std::make_shared<PoissonDensity>(Series(), std::move(series.index),
                                                                 LogExposure(series.exposure)));
  if (!beta) return {{{"E[y]", std::move(mean)}}};
  // exp(x'b) times the mean factor of the effect, whose parameters a and b follow the slopes.
  std::vector<LinearIndex> indexes = mean.indexes;
  // Two scalar indexes after x'b, in the order in which the formula below takes a and b.
  indexes.insert(indexes.end(), 2, LinearIndex::Scalar());
  auto formula = [poisson =
                      std::make_shared<const IndexPrediction>(std::move(mean))](DensityPoint& at) {
    // The Poisson mean knows one index and this formula has three, so the mean is evaluated at a
    // point of its own.
    FreePoint point(1, at.observation(), at.wants_second());
    point.index(0) = at.index(0);
    // exp(x'b) with the exposure, and as a function of x'b: its derivatives are its value.
    const double lambda = poisson->formula(point.Clear());
    return Differentiate<3>(at, [&](auto xb, auto a, auto b) {
      // At the point itself the exponent is 0 and the factor is 1, so it does not change the
      // value; it is there to carry the derivatives in x'b.
      return lambda * Exp(xb - at.index(0)) * BetaEffectsFactor(a, b);
    });
  };
  return {{{"E[y]", {std::move(indexes), std::move(formula)}}}};
}

FittedModel ExponentialMeanModel(const ModelOptions& options, const SeriesList& x) {
  const ModelRecord record{.kind = PredictionKind::Exponential,
                           .index = options.variables.rhs,
                           .outcome = options.variables.lhs.front()};
  return {.layout = {{Coefficients("", x, "B", BlockRole::Index)}},
          .record = record,
          .predictions = LoglinearCountPredictions(record, x)};
}

// LatentClassCountPredictions reads these two entries back, and accepts the codes of the logistic
// and the normal link.
Vector LatentClassCountShape(size_t classes, LinkCdf split) {
  return {static_cast<double>(classes), LinkCode(split)};
}

Predictions LatentClassCountPredictions(const ModelRecord& record, const SeriesList& inputs) {
  const Vector& shape = record.ancillary;
  // Writing the test as a negated comparison also refuses a NaN, before the cast to size_t below.
  if (record.kind != PredictionKind::LatentClassCount || shape.size() != 2 || !(shape[0] >= 1) ||
      shape[0] != std::floor(shape[0]) || (shape[1] != 0 && shape[1] != 1)) {
    return {};
  }
  const auto classes = static_cast<size_t>(shape[0]);
  RecordSeries series = SplitInputs(record, inputs);
  const bool has_split = !series.third_index.empty();
  // The indexes: x'b, w'b(c) of each class, its prior, and z'g of the split.
  std::vector<LinearIndex> indexes{LinearIndex(series.index)};
  // With two classes the places are 0 for x'b, 1 and 2 for w'b(c), 3 and 4 for the priors, and 5
  // for the split. The indexes are built before the series are moved into the density.
  indexes.insert(indexes.end(), classes, LinearIndex(series.second_index));
  indexes.insert(indexes.end(), classes, LinearIndex::Scalar());
  if (has_split) indexes.emplace_back(series.third_index);
  // The mean of a class, F(z'g) exp(x'b + w'b(c)) with the exposure, in its indexes x'b, w'b(c)
  // and z'g.
  const auto density = std::make_shared<const ClassPoissonDensity>(
      Series(), std::move(series.index), std::move(series.second_index),
      LogExposure(series.exposure), std::move(series.third_index),
      shape[1] == 0 ? LinkCdf::Logistic : LinkCdf::Normal);
  auto formula = [density, classes, has_split](DensityPoint& at) {
    const auto own = [](size_t c) { return 1 + c; };
    const auto prior = [classes](size_t c) { return 1 + classes + c; };
    const size_t split = 1 + 2 * classes;
    const size_t count = has_split ? 3 : 2;
    // The density sees one class at a time, so its point has two or three indexes whatever the
    // number of classes.
    FreePoint point(count, at.observation(), at.wants_second());
    point.index(0) = at.index(0);
    if (has_split) point.index(2) = at.index(split);
    // The sums over the classes of p times the derivatives of their means in the shared indexes,
    // x'b and z'g.
    double mixture = 0, in_x = 0, in_z = 0, in_xx = 0, in_xz = 0, in_zz = 0;
    for (size_t c = 0; c < classes; ++c) {
      point.index(1) = at.index(own(c));
      // The same point serves each class in turn and is cleared before each use.
      const double mean = density->Mean(point.Clear());
      const double p = at.index(prior(c));
      // Priors of 0.3 and 0.7 with class means of 2 and 4 give 0.6 + 2.8 = 3.4.
      mixture += p * mean;
      // A class adds p times its mean, whose derivative in p is the class's mean.
      at.first(own(c)) = p * point.first(1);
      at.first(prior(c)) = mean;
      at.second(own(c), own(c)) = p * point.second(1, 1);
      at.second(0, own(c)) = p * point.second(0, 1);
      // The mixture is linear in each prior, so its cross derivatives with a prior are the plain
      // derivatives of the class's mean, without the factor p.
      at.second(0, prior(c)) = point.first(0);
      at.second(own(c), prior(c)) = point.first(1);
      in_x += p * point.first(0);
      in_xx += p * point.second(0, 0);
      // Without a split the point has no third index to read.
      if (!has_split) continue;
      at.second(own(c), split) = p * point.second(1, 2);
      at.second(prior(c), split) = point.first(2);
      in_z += p * point.first(2);
      in_xz += p * point.second(0, 2);
      in_zz += p * point.second(2, 2);
    }
    // The shared indexes take a part from each class, so they are written once the sums are
    // complete.
    at.first(0) = in_x;
    at.second(0, 0) = in_xx;
    if (has_split) {
      at.first(split) = in_z;
      at.second(0, split) = in_xz;
      at.second(split, split) = in_zz;
    }
    return mixture;
  };
  return {{{"E[y]", {std::move(indexes), std::move(formula)}}}};
}

Predictions CountModelPredictions(const ModelRecord& record, const SeriesList& inputs) {
  RecordSeries series = SplitInputs(record, inputs);
  CountModel model;
  switch (record.kind) {
    case PredictionKind::TruncatedNegativeBinomial:
      // The negative binomial case differs in this check and in its law, and then falls through to
      // share the rest with the Poisson case.
      if (record.ancillary.size() < 2 || record.ancillary[1] != 1) return {};
      model.law = CountLaw::NegativeBinomial2;
      [[fallthrough]];
    case PredictionKind::TruncatedPoisson:
      model.x = std::move(series.index);
      model.log_exposure = LogExposure(series.exposure);
      model.limit_kind = CountLimit::TruncatedBelow;
      // Truncation from below keeps counts above the limit, so limits of zero describe a sample of
      // positive counts.
      model.limit = Series("", Vector(model.x.empty() ? 0 : model.x.front().size(), 0.0));
      break;
    case PredictionKind::ZeroInflatedCount:
    case PredictionKind::HurdleCount:
    case PredictionKind::NegativeBinomialX:
    case PredictionKind::ExogenousUnderreporting:
    case PredictionKind::EndogenousUnderreporting:
    case PredictionKind::CountTreatment:
    case PredictionKind::RandomEffectsCount: {
      // This moves the regressors out of the series, which must not be read afterwards.
      std::optional<CountModel> described = ModelOfShape(record, series);
      if (!described) return {};
      model = std::move(*described);
      break;
    }
    default:
      return {};
  }
  // A Poisson treatment model gives three columns; under another law it gets the expected count
  // alone.
  if (record.kind == PredictionKind::CountTreatment && model.law == CountLaw::Poisson) {
    return {{{"E[y]", ExpectedCount(model)},
             {"exp(x'b+s^2/2)", HeterogeneityMean(model)},
             {"E[y|d=1]", TreatedMean(model)}}};
  }
  return {{{"E[y]", ExpectedCount(model)}}};
}

bool IsTruncatedAtZero(const CountModel& model) {
  // PrepareCountData lets no limit below 0 through, so a largest limit of 0 means that all of them
  // are 0. A given limit of 0.4 counts too, having been floored.
  return model.limit_kind == CountLimit::TruncatedBelow && std::ranges::max(model.limit) == 0;
}

ParameterBlock SplitBlock(std::string heading, const CountModel& model) {
  // Without variables of its own the split has a single parameter.
  if (model.z.empty()) return {std::move(heading), {{"Tau"}}};
  return Coefficients(std::move(heading), model.z, "C");
}

void KeepZeroInflation(ModelReport& report, const CountFit& fitted) {
  const size_t first = fitted.model.layout().range(BlockRole::SecondIndex).first;
  const size_t count = fitted.model.z.size();
  // The parameter block has one entry even when z is empty, hence the minimum of 1. That single
  // entry is also kept as a scalar.
  report.third_matrix = EstimatesMatrix("ZAPTAU", fitted.fit, first, std::max<size_t>(count, 1));
  if (count == 0) report.scalars.theta = {"TAU", fitted.fit.estimates[first]};
}

NamedMatrix EstimatesMatrix(std::string name, const Fit& fit, size_t first, size_t count) {
  return {std::move(name), Matrix::Column(VectorView(fit.estimates).subspan(first, count))};
}

}  // namespace rorode
