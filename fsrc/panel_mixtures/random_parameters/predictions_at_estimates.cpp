/*
 * Turns the estimates of a random-parameters model into fitted values, residuals and probabilities
 * by row, and into partial effects at the means. No draws are taken here: an individual's random
 * coefficient stands at its mean, moved by the shifters at that individual's first row, and
 * exponentiated when its form is exponential. The row predictors loop over the sample's groups,
 * rebuild the coefficients once per group and evaluate that group's rows with them. The effects
 * instead use sample means of the shifters, and carry the covariance over by a hand-built
 * Jacobian. Both rely on one layout of the estimates: coefficients first, the model's own
 * parameters from specification.size() on.
 */
#include "panel_mixtures/random_parameters/predictions_at_estimates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "choice/ordered/marginal_effects.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/output.h"
#include "estimation/results/partial_effects.h"
#include "likelihoods/counts/count_model.h"
#include "likelihoods/counts/loglinear_count_densities.h"
#include "likelihoods/survival/parametric_survival_density.h"
#include "numerics/probability/bivariate_normal.h"
#include "numerics/probability/normal.h"
#include "panel_mixtures/random_parameters/coefficient_draws.h"

namespace rorode {
namespace {

// The coefficients of the individual whose first row is `row`: the means of the random parameters,
// shifted by its variables of ;RPM=list, into the first K elements of `b`.
void IndividualCoefficients(const RandomParameterSpecification& specification,
                            const SeriesList& shifters, VectorView estimates, size_t row,
                            std::span<double> b) {
  // Only the first K elements are written, and afresh on each call, so a caller may reuse one
  // buffer across groups and keep its own parameters behind them.
  std::copy_n(estimates.begin(), specification.coefficients, b.begin());
  for (size_t r = 0; r < specification.random_count(); ++r) {
    double& coefficient = b[specification.mean(r)];
    // The shifters are read at one row, so one that varies within the group counts with its first
    // value there.
    for (size_t h = 0; h < shifters.size(); ++h) {
      coefficient += estimates[specification.mean_shift(r, h)] * shifters[h][row];
    }
    // The exponential comes after the shifts: a mean of 0.2 and a shift of 0.1 on a shifter of 3
    // give exp(0.5) = 1.65, not exp(0.2) + 0.3. No spread term enters.
    if (FormOf(specification.random[r]).form == CoefficientForm::Exponential) {
      coefficient = std::exp(coefficient);
    }
  }
}

// The prediction with its first index moved by one more parameter, a scalar index after its own.
IndexPrediction WithIndexOffset(IndexPrediction prediction) {
  // n is both the number of the model's own indexes and the position of the added one, so the
  // offset's coefficient must come last in the parameter vector.
  const size_t n = prediction.indexes.size();
  std::vector<LinearIndex> indexes = prediction.indexes;
  indexes.push_back(LinearIndex::Scalar());
  auto formula = [model = std::move(prediction.formula), n](DensityPoint& at) {
    // The wrapped formula knows n indexes only, so it runs on a point of its own with the offset
    // already added to index 0; its derivatives are then copied back.
    FreePoint moved(n, at.observation(), at.wants_second());
    for (size_t m = 0; m < n; ++m) moved.index(m) = at.index(m);
    moved.index(0) += at.index(n);
    const double value = model(moved.Clear());
    for (size_t m = 0; m < n; ++m) at.first(m) = moved.first(m);
    // Index 0 and the offset enter as a sum, so the derivative by the offset equals that by index
    // 0. The second derivatives below follow the same rule, and the lower triangle is what gets
    // filled.
    at.first(n) = moved.first(0);
    if (at.wants_second()) {
      for (size_t m = 0; m < n; ++m) {
        for (size_t l = 0; l <= m; ++l) at.second(m, l) = moved.second(m, l);
        at.second(n, m) = moved.second(0, m);
      }
      at.second(n, n) = moved.second(0, 0);
    }
    return value;
  };
  return {std::move(indexes), std::move(formula)};
}

// The two indexes of each row at its individual's coefficients, `places` putting each coefficient
// of `x` in its index. An index that misses the value of one of its regressors is NaN.
using TwoIndexes = std::array<Vector, 2>;
// Coefficients here are in the order of `x`; `places` decides which of the two sums each term
// joins. The place within the index is not needed for a sum.
TwoIndexes IndexesOfRows(const RandomParameterSpecification& specification,
                         const EstimationSample& sample, const SeriesList& x,
                         std::span<const IndexPlace> places, const SeriesList& shifters,
                         VectorView estimates, const MissingValue& missing) {
  TwoIndexes indexes{Vector(sample.size()), Vector(sample.size())};
  Vector b(specification.coefficients);
  for (size_t i = 0; i < sample.groups.size(); ++i) {
    const Block group = sample.groups[i];
    IndividualCoefficients(specification, shifters, estimates, group.begin, b);
    for (size_t t = group.begin; t < group.end; ++t) {
      for (size_t j = 0; j < x.size(); ++j) {
        double& index = indexes[places[j].index][t];
        // NaN survives later additions, so one missing regressor spoils the whole index of that
        // row wherever it stands in the list, while the row's other index keeps its value.
        index = missing.Matches(x[j][t]) ? std::numeric_limits<double>::quiet_NaN()
                                         : index + x[j][t] * b[j];
      }
    }
  }
  return indexes;
}

}  // namespace

// The caller supplies the inefficiencies, one vector handed over whole for the listing; nothing
// here computes them.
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
      // The fitted value is the frontier x'b alone, so the residual still holds the inefficiency
      // together with the noise.
      rows.fitted[t] = index;
      rows.residual[t] = sample.y()[t] - index;
    }
  }
  return rows;
}

Series BothOutcomes(const EstimationSample& sample) {
  // With a single left-hand variable the outcome is taken as the product already; with two, the
  // first is kept where the second is 1, and 0 stands elsewhere.
  if (sample.lhs.size() == 1) return sample.y();
  Vector both(sample.size());
  for (size_t t = 0; t < sample.size(); ++t) {
    both[t] = sample.lhs[1][t] > 0.5 ? sample.lhs[0][t] : 0.0;
  }
  return Series(sample.lhs[0].name(), std::move(both));
}

RowPredictions PredictProbitPairRows(const RandomParameterSpecification& specification,
                                     const EstimationSample& sample, const SeriesList& x,
                                     std::span<const IndexPlace> places, const SeriesList& shifters,
                                     VectorView estimates, double rho,
                                     const MissingValue& missing) {
  const Series both = BothOutcomes(sample);
  const TwoIndexes indexes =
      IndexesOfRows(specification, sample, x, places, shifters, estimates, missing);
  RowPredictions rows{.fitted = Vector(sample.size()), .residual = Vector(sample.size())};
  for (size_t t = 0; t < sample.size(); ++t) {
    // A row with either index missing gets NaN for both results and never reaches the bivariate
    // normal.
    if (std::isnan(indexes[0][t]) || std::isnan(indexes[1][t])) {
      rows.fitted[t] = rows.residual[t] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    // The probability that both outcomes are 1, which is why the residual is taken from their
    // product and not from either outcome.
    rows.fitted[t] = BivariateNormalCdf(indexes[0][t], indexes[1][t], rho);
    rows.residual[t] = both[t] - rows.fitted[t];
  }
  // Copied after the loop, so that the NaN rows carry over to the listing and the probabilities
  // too.
  rows.listed = rows.fitted;
  rows.probability = rows.fitted;
  return rows;
}

RowPredictions PredictTwoPartRows(const ModelKind& kind,
                                  const RandomParameterSpecification& specification,
                                  const EstimationSample& sample, const Series& d,
                                  const SeriesList& x, std::span<const IndexPlace> places,
                                  const SeriesList& shifters, VectorView estimates,
                                  const MissingValue& missing) {
  // `places` must put the participation equation in index 0 and the outcome equation in index 1,
  // since the two are told apart by position only.
  const auto [participation, outcome] =
      IndexesOfRows(specification, sample, x, places, shifters, estimates, missing);
  const bool correlated = kind.correlated_parts || kind.family == Family::RandomEffectsSelection;
  // Sigma is the first parameter after the random block and rho the second. Rho is read only for
  // correlated parts, as the uncorrelated model has no such element.
  const double sigma = estimates[specification.size()];
  // The covariance of e and u, rho sigma.
  const double covariance = correlated ? estimates[specification.size() + 1] * sigma : 0;
  const Series& y = sample.y();
  const size_t n = sample.size();
  RowPredictions rows{.fitted = Vector(n), .residual = Vector(n)};
  // The fitted value is the mean of y given d = 1, also on rows where d = 0. With rho = 0.5, sigma
  // = 2 and a participation index of 0, the covariance is 1 and the correction 0.798.
  for (size_t t = 0; t < n; ++t) {
    // phi(a)/Phi(a) = phi(-a)/(1 - Phi(-a)).
    rows.fitted[t] =
        correlated ? outcome[t] + covariance * NormalHazard(-participation[t]) : outcome[t];
    // Where d = 0 there is no outcome to compare with, so the residual is NaN although the fitted
    // value exists.
    rows.residual[t] =
        d[t] >= 0.5 ? y[t] - rows.fitted[t] : std::numeric_limits<double>::quiet_NaN();
  }
  rows.listed = rows.fitted;
  return rows;
}

// Rows with d = 0 get the missing-value code, not NaN, in a series that keeps the outcome's name.
Series SeenOutcome(const EstimationSample& sample, const Series& d, const MissingValue& missing) {
  Vector seen(sample.size());
  for (size_t t = 0; t < sample.size(); ++t) seen[t] = d[t] >= 0.5 ? sample.y()[t] : missing.code;
  return Series(sample.y().name(), std::move(seen));
}

RowPredictions PredictRows(const ModelKind& kind, const RandomParameterSpecification& specification,
                           const EstimationSample& sample, const SeriesList& shifters,
                           const PooledModel& pooled, VectorView estimates) {
  const size_t k = specification.coefficients;
  const size_t own = pooled.own.size();
  Vector b(k + own);
  // Filled once, before the loop over groups, because IndividualCoefficients leaves the elements
  // from K on alone.
  for (size_t j = 0; j < own; ++j) b[k + j] = estimates[specification.size() + j];
  // The density of a selection takes ln sigma and 2 atanh(rho), as the search does.
  if (kind.family == Family::Selection) {
    // Needs sigma > 0 and rho strictly between -1 and 1. Sigma = 1 becomes 0, and rho = 0.5
    // becomes 2 atanh(0.5) = ln 3 = 1.0986.
    b[k] = std::log(b[k]);
    b[k + 1] = 2 * std::atanh(b[k + 1]);
  }
  // For a survival model the fitted value is the linear index, not the mean of the density, so its
  // residual is y less x'b.
  const IndexPrediction mean =
      kind.family == Family::Survival
          ? LinearIndexPrediction(pooled.density->indexes().front().regressors())
          : MeanOf(pooled.density);
  // Meaningful for an ordered model only, whose own parameters are the free thresholds: three of
  // them give five outcomes, 0 to 4.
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
    // The fitted value of an ordered model is the expected outcome code, summed cell by cell from
    // zero. Probabilities 0.2, 0.5 and 0.3 of the outcomes 0, 1 and 2 give 0.5 + 0.6 = 1.1.
    std::ranges::fill(fitted, 0.0);
    for (size_t j = 0; j < outcomes; ++j) {
      const std::span<double> p(&cell[group.begin], group.size());
      cells[j].ForObservations(b, group, p);
      for (size_t t = group.begin; t < group.end; ++t) {
        rows.fitted[t] += static_cast<double>(j) * cell[t];
        // Of the cells, the one matching the row's own outcome is kept as its probability, and
        // this is what an ordered model lists.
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

Fit CoefficientsAtTheMeans(const RandomParameterSpecification& specification,
                           const SeriesList& shifters, std::span<const size_t> order,
                           const Fit& fit, std::span<const size_t> also) {
  const size_t k = specification.coefficients;
  std::vector<size_t> places(k);
  // Inverts `order`, which must be a permutation of 0 to K-1: with order (2, 0, 1), places becomes
  // (1, 2, 0), so the reduced estimates stand in the order of the right-hand side.
  for (size_t j = 0; j < k; ++j) places[order[j]] = j;
  places.insert(places.end(), also.begin(), also.end());
  Fit reduced{.estimates = Gather(fit.estimates, places)};
  Matrix jacobian(places.size(), fit.estimates.size());
  // Starts as plain selection, one unit per row. That is final for fixed coefficients and for
  // `also`; the rows of random parameters are corrected below.
  for (size_t p = 0; p < places.size(); ++p) jacobian(p, places[p]) = 1;
  Vector shifter_means;
  for (const Series& shifter : shifters) {
    // A mean over rows, so an individual with more rows weighs more.
    shifter_means.push_back(Sum(shifter) / static_cast<double>(shifter.size()));
  }
  for (size_t r = 0; r < specification.random_count(); ++r) {
    const bool lognormal = FormOf(specification.random[r]).form == CoefficientForm::Exponential;
    const size_t mean = specification.mean(r);
    double moved = fit.estimates[mean];
    for (size_t m = 0; m < shifters.size(); ++m) {
      moved += fit.estimates[specification.mean_shift(r, m)] * shifter_means[m];
    }
    const size_t p = order[mean];
    reduced.estimates[p] = lognormal ? std::exp(moved) : moved;
    // The derivative of exp(m) is exp(m) itself. With a mean of 0.1, a shift of 0.2 and a shifter
    // mean of 2, the coefficient is exp(0.5) = 1.65 and its derivative by the shift 3.30.
    const double slope = lognormal ? reduced.estimates[p] : 1;
    jacobian(p, mean) = slope;
    for (size_t m = 0; m < shifters.size(); ++m) {
      jacobian(p, specification.mean_shift(r, m)) = slope * shifter_means[m];
    }
  }
  reduced.covariance = DeltaCovariance(jacobian, fit.covariance);
  return reduced;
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
    // Own parameters plus two is the number of outcomes, so seven thresholds still pass and eight
    // stop with the message.
    if (own + 2 > kMostOrderedOutcomes) {
      engine.out().WriteOutputLine("RP cannot compute ME for ORDERED when J > 9..");
      return;
    }
    // The coefficients of the sample's regressors in their order, then the thresholds.
    std::vector<size_t> thresholds(own);
    for (size_t j = 0; j < own; ++j) thresholds[j] = specification.size() + j;
    const Fit reduced = CoefficientsAtTheMeans(specification, shifters, order, fit, thresholds);
    return ReportOrderedMarginalEffects(engine, options, sample, kind.link, reduced);
  }
  // The mean of a count is exp(x'b), without the exposure of any row.
  std::shared_ptr<const Density> density = pooled.density;
  if (pooled.counts) {
    // Works on a copy, so the pooled model keeps its exposure.
    CountModel counts = *pooled.counts;
    counts.log_exposure = Series();
    density = CountDensityOf(counts);
  } else if (kind.family == Family::Poisson) {
    density = std::make_shared<const PoissonDensity>(sample.y(), x, Series());
  } else if (kind.family == Family::NegativeBinomial) {
    density = std::make_shared<const NegativeBinomialDensity>(sample.y(), x, Series());
  }
  IndexPrediction prediction = MeanOf(density);
  // The shifters join the first index behind `x`, which fixes the layout of `b`: K coefficients, h
  // shifters, the own parameters, and last the offset if there is one.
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
  const auto mean_of = [](const Series& variable) {
    return Sum(variable) / static_cast<double>(variable.size());
  };
  Vector shifter_means;
  for (const Series& shifter : shifters) shifter_means.push_back(mean_of(shifter));
  // At the means the coefficient of a random parameter is its mean moved by ;RPM=list there,
  // c = b + d'z (exp(b + d'z) of a lognormal one), whose x c is its term of the index, and x's
  // effect s c. The index is x c, bilinear in x and z, so that z's effect is s x dc/dz; the linear
  // index of the table counts that x dc/dz z a second time, which a term of its own takes away.
  const size_t offset = b.size();
  double offset_value = 0;
  Vector offset_derivatives(estimates.size());
  for (size_t r = 0; r < specification.random_count(); ++r) {
    const size_t mean = specification.mean(r);
    const bool lognormal = FormOf(specification.random[r]).form == CoefficientForm::Exponential;
    // Holds the shift d'z alone, without the mean, since the offset below needs just that part.
    double moved = 0;
    for (size_t m = 0; m < h; ++m) {
      moved += estimates[specification.mean_shift(r, m)] * shifter_means[m];
    }
    const double c = lognormal ? std::exp(estimates[mean] + moved) : estimates[mean] + moved;
    const double slope = lognormal ? c : 1;  // dc/d(b + d'z)
    b[mean] = c;
    jacobian(mean, mean) = slope;
    // Without shifters there is no z effect or offset to build; the coefficient and its slope are
    // already set.
    if (h == 0) continue;
    const double x_mean = mean_of(x[mean]);
    for (size_t m = 0; m < h; ++m) {
      const size_t shift = specification.mean_shift(r, m);
      const double d = estimates[shift];
      jacobian(mean, shift) = slope * shifter_means[m];
      // Accumulates, because one shifter may move several random parameters. With x = 2, b = 0.5,
      // d = 0.1 and z = 3, c is 0.8 and z's coefficient 0.2; the index 1.6 + 0.6 less the offset's
      // 0.6 is again x c = 1.6.
      b[k + m] += d * x_mean * slope;
      jacobian(k + m, shift) += x_mean * slope;
      if (lognormal) {
        // For a lognormal parameter z's coefficient d x c also depends on c, hence on the mean and
        // on every shift of this parameter, beyond the direct term in d above.
        jacobian(k + m, mean) += d * x_mean * c;
        for (size_t l = 0; l < h; ++l) {
          jacobian(k + m, specification.mean_shift(r, l)) += d * x_mean * c * shifter_means[l];
        }
      }
      // Differentiates -x c d'z by one shift. In the lognormal case c moves as well, and the
      // product rule gives the factor 1 + d'z.
      offset_derivatives[shift] -=
          x_mean * slope * shifter_means[m] * (1 + (lognormal ? moved : 0));
    }
    offset_value -= x_mean * slope * moved;
    if (lognormal) offset_derivatives[mean] -= x_mean * c * moved;
  }
  for (size_t j = 0; j < own; ++j) {
    b[k + h + j] = estimates[specification.size() + j];
    jacobian(k + h + j, specification.size() + j) = 1;
  }
  // The offset goes last in `b` and in the Jacobian's rows, matching the index that
  // WithIndexOffset appends. Its row lets the delta method count the offset's sampling error too.
  if (h > 0) {
    prediction = WithIndexOffset(std::move(prediction));
    b.push_back(offset_value);
    Matrix widened(offset + 1, estimates.size());
    for (size_t i = 0; i < offset; ++i) {
      for (size_t j = 0; j < estimates.size(); ++j) widened(i, j) = jacobian(i, j);
    }
    for (size_t j = 0; j < estimates.size(); ++j) widened(offset, j) = offset_derivatives[j];
    jacobian = std::move(widened);
  }
  const Fit at_means{.estimates = std::move(b),
                     .covariance = DeltaCovariance(jacobian, fit.covariance)};
  ReportEffectsAtMixtureMeans(engine, options, sample, prediction, at_means, std::string(kind.name),
                              false);
}

}  // namespace rorode
