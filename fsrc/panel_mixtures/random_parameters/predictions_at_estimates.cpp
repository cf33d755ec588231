#include "panel_mixtures/random_parameters/predictions_at_estimates.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "choice/ordered/marginal_effects.h"
#include "common/engine.h"
#include "common/output.h"
#include "estimation/results/partial_effects.h"
#include "likelihoods/counts/count_model.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "panel_mixtures/random_parameters/coefficient_draws.h"

namespace rorode {
namespace {

// The coefficients of the individual whose first row is `row`: the means of the random parameters,
// shifted by its variables of ;RPM=list, into the first K elements of `b`.
void IndividualCoefficients(const RandomParameterSpecification& specification,
                            const SeriesList& shifters, VectorView estimates, size_t row,
                            std::span<double> b) {
  std::copy_n(estimates.begin(), specification.coefficients, b.begin());
  for (size_t r = 0; r < specification.random_count(); ++r) {
    double& coefficient = b[specification.mean(r)];
    for (size_t h = 0; h < shifters.size(); ++h) {
      coefficient += estimates[specification.mean_shift(r, h)] * shifters[h][row];
    }
    if (FormOf(specification.random[r]).form == CoefficientForm::Exponential) {
      coefficient = std::exp(coefficient);
    }
  }
}

}  // namespace

RowPredictions PredictFrontierRows(const RandomParameterSpecification& specification,
                                   const EstimationSample& sample, const SeriesList& x,
                                   const SeriesList& shifters, VectorView estimates,
                                   Vector inefficiency) {
  RowPredictions rows{.listing = RowListing::Inefficiencies,
                      .listed = std::move(inefficiency),
                      .fitted = Vector(sample.size()),
                      .residual = Vector(sample.size())};
  Vector b(specification.coefficients);
  for (size_t i = 0; i < sample.groups.size(); ++i) {
    const Block group = sample.groups[i];
    IndividualCoefficients(specification, shifters, estimates, group.begin, b);
    for (size_t t = group.begin; t < group.end; ++t) {
      double index = 0;
      for (size_t j = 0; j < x.size(); ++j) index += x[j][t] * b[j];
      rows.fitted[t] = index;
      rows.residual[t] = sample.y()[t] - index;
    }
  }
  return rows;
}

RowPredictions PredictRows(const ModelKind& kind, const RandomParameterSpecification& specification,
                           const EstimationSample& sample, const SeriesList& shifters,
                           const PooledModel& pooled, VectorView estimates) {
  const size_t k = specification.coefficients;
  const size_t own = pooled.own.size();
  Vector b(k + own);
  for (size_t j = 0; j < own; ++j) b[k + j] = estimates[specification.size() + j];
  const IndexPrediction mean =
      kind.family == Family::Survival
          ? LinearIndexPrediction(pooled.density->indexes().front().regressors())
          : MeanOf(pooled.density);
  const size_t outcomes = own + 2;
  std::vector<IndexPrediction> cells;
  if (pooled.ordered) {
    for (size_t j = 0; j < outcomes; ++j) {
      cells.push_back({pooled.density->indexes(), [ordered = pooled.ordered, j](DensityPoint& at) {
                         return ordered->Probability(at, j);
                       }});
    }
  }
  // A count's ;Prob is the probability of the count observed, as without random parameters.
  const bool counts = kind.family == Family::Poisson || kind.family == Family::NegativeBinomial;
  const IndexPrediction observed{
      pooled.density->indexes(),
      [density = pooled.density](DensityPoint& at) { return std::exp(density->LogDensity(at)); }};
  const Series& y = sample.y();
  RowPredictions rows;
  rows.fitted = Vector(sample.size());
  if (pooled.ordered || counts) rows.probability = Vector(sample.size());
  Vector cell(sample.size());
  for (size_t i = 0; i < sample.groups.size(); ++i) {
    const Block group = sample.groups[i];
    IndividualCoefficients(specification, shifters, estimates, group.begin, b);
    const std::span<double> fitted(&rows.fitted[group.begin], group.size());
    if (!pooled.ordered) {
      mean.ForObservations(b, group, fitted);
      if (counts) {
        observed.ForObservations(b, group,
                                 std::span<double>(&rows.probability[group.begin], group.size()));
      }
      continue;
    }
    std::ranges::fill(fitted, 0.0);
    for (size_t j = 0; j < outcomes; ++j) {
      const std::span<double> p(&cell[group.begin], group.size());
      cells[j].ForObservations(b, group, p);
      for (size_t t = group.begin; t < group.end; ++t) {
        rows.fitted[t] += static_cast<double>(j) * cell[t];
        if (static_cast<size_t>(y[t]) == j) rows.probability[t] = cell[t];
      }
    }
  }
  rows.residual = Vector(sample.size());
  for (size_t t = 0; t < sample.size(); ++t) rows.residual[t] = y[t] - rows.fitted[t];
  rows.listed = pooled.ordered ? rows.probability : rows.fitted;
  // That of a linear model is its x'b, as without random parameters.
  if (kind.family == Family::Binary || kind.family == Family::Linear) {
    rows.probability = rows.fitted;
  }
  return rows;
}

void ReportEffectsAtMeans(Engine& engine, const ModelOptions& options, const ModelKind& kind,
                          const RandomParameterSpecification& specification,
                          const EstimationSample& sample, const SeriesList& x,
                          const SeriesList& shifters, std::span<const size_t> order,
                          const PooledModel& pooled, const Fit& fit) {
  if (!WantsPartialEffects(engine, options) || kind.family == Family::Linear) return;
  const size_t k = specification.coefficients;
  const size_t own = pooled.own.size();
  if (kind.family == Family::Ordered) {
    constexpr size_t kMostOrderedOutcomes = 9;
    if (own + 2 > kMostOrderedOutcomes) {
      engine.out().WriteOutputLine("RP cannot compute ME for ORDERED when J > 9..");
      return;
    }
    // The coefficients of the sample's regressors in their order, then the thresholds.
    std::vector<size_t> places(k);
    for (size_t j = 0; j < k; ++j) places[order[j]] = j;
    for (size_t j = 0; j < own; ++j) places.push_back(specification.size() + j);
    Fit reduced{.estimates = Gather(fit.estimates, places),
                .covariance = SubMatrix(fit.covariance, places)};
    // A lognormal coefficient at exp of its mean, as in the other models.
    Matrix jacobian(places.size(), places.size());
    for (size_t p = 0; p < places.size(); ++p) jacobian(p, p) = 1;
    for (size_t r = 0; r < specification.random_count(); ++r) {
      if (FormOf(specification.random[r]).form != CoefficientForm::Exponential) continue;
      const size_t p = std::ranges::find(places, specification.mean(r)) - places.begin();
      reduced.estimates[p] = std::exp(reduced.estimates[p]);
      jacobian(p, p) = reduced.estimates[p];
    }
    reduced.covariance = DeltaCovariance(jacobian, reduced.covariance);
    return ReportOrderedMarginalEffects(engine, options, sample, kind.link, reduced);
  }
  // The mean of a count is exp(x'b), without the exposure of any row.
  std::shared_ptr<const Density> density = pooled.density;
  if (pooled.counts) {
    CountModel counts = *pooled.counts;
    counts.log_exposure = Series();
    density = CountDensityOf(counts);
  } else if (kind.family == Family::Poisson) {
    density = std::make_shared<const PoissonDensity>(sample.y(), x, Series());
  } else if (kind.family == Family::NegativeBinomial) {
    density = std::make_shared<const NegativeBinomialDensity>(sample.y(), x, Series());
  }
  IndexPrediction prediction = MeanOf(density);
  SeriesList regressors = x;
  regressors.insert(regressors.end(), shifters.begin(), shifters.end());
  prediction.indexes.front() = LinearIndex(regressors);

  const size_t h = shifters.size();
  const VectorView estimates = fit.estimates;
  Matrix jacobian(k + h + own, estimates.size());
  Vector b(k + h + own);
  for (size_t j = 0; j < k; ++j) {
    b[j] = estimates[j];
    jacobian(j, j) = 1;
  }
  for (size_t r = 0; r < specification.random_count(); ++r) {
    const size_t mean = specification.mean(r);
    if (FormOf(specification.random[r]).form != CoefficientForm::Exponential) continue;
    b[mean] = std::exp(estimates[mean]);
    jacobian(mean, mean) = b[mean];
  }
  for (size_t m = 0; m < h; ++m) {
    for (size_t r = 0; r < specification.random_count(); ++r) {
      const Series& variable = x[specification.mean(r)];
      const double mean = Sum(variable) / static_cast<double>(variable.size());
      const size_t shift = specification.mean_shift(r, m);
      b[k + m] += estimates[shift] * mean;
      jacobian(k + m, shift) = mean;
    }
  }
  for (size_t j = 0; j < own; ++j) {
    b[k + h + j] = estimates[specification.size() + j];
    jacobian(k + h + j, specification.size() + j) = 1;
  }
  const Fit at_means{.estimates = std::move(b),
                     .covariance = DeltaCovariance(jacobian, fit.covariance)};
  ReportEffectsAtMixtureMeans(engine, options, sample, prediction, at_means, std::string(kind.name),
                              false);
}

}  // namespace rorode
