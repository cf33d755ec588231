// What LOGLINEAR keeps: its scalars, the fitted model with its predictions, and B as estimated.

#include "count_survival/counts/loglinear_steps.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/model_options.h"
#include "common/options/count_options.h"
#include "criteria/index_prediction.h"
#include "estimation/fitted_model.h"
#include "estimation/gather_sample.h"
#include "estimation/model_setup.h"
#include "estimation/results/predictions.h"

namespace rorode {
namespace loglinear {

// LoglinearPredictions runs this mapping backwards to find the family of a stored record, so two
// families may share a kind only if they can share a prediction, as the lognormal and the
// exponential mean do. A family without a case is recorded as an exponential.
PredictionKind KindOf(SizeFamily family) {
  switch (family) {
    case SizeFamily::Gamma:
      return PredictionKind::GammaRegression;
    case SizeFamily::Beta:
      return PredictionKind::BetaRegression;
    case SizeFamily::Geometric:
      return PredictionKind::GeometricRegression;
    case SizeFamily::Weibull:
      return PredictionKind::WeibullRegression;
    case SizeFamily::Rayleigh:
      return PredictionKind::RayleighRegression;
    case SizeFamily::InverseGaussian:
      return PredictionKind::InverseGaussRegression;
    case SizeFamily::Binomial:
      return PredictionKind::BinomialRegression;
    case SizeFamily::GeneralizedGamma:
      return PredictionKind::GeneralizedGammaRegression;
    case SizeFamily::GeneralizedBeta:
      return PredictionKind::GeneralizedBetaRegression;
    case SizeFamily::Power:
      return PredictionKind::PowerRegression;
    case SizeFamily::Lognormal:
    case SizeFamily::ExponentialMean:
      return PredictionKind::NormalLoglinearRegression;
    default:
      return PredictionKind::ExponentialRegression;
  }
}

void SetResults(Engine& engine, const ModelOptions& options, const Problem& problem,
                const LoglinearFit& fit, ModelReport& report) {
  const SizeFamily family = problem.family;
  const bool survival = problem.survival;
  const size_t k = problem.k();
  const Fit& working = fit.working;
  const Fit& reported = fit.reported;
  const ParameterLayout layout = problem.layout();
  ResultScalars& scalars = report.scalars;
  // The variance has the sum of the weights as its divisor, not n - 1. For the survival form it is
  // that of the durations, not of their logs.
  scalars.sy = std::sqrt(problem.variance);
  scalars.ybar = problem.ybar;
  // Counts the parameters of the whole model, with shapes and standard deviations, and not just
  // the k slopes.
  scalars.kreg = reported.estimates.size();
  // Families without a shape have no such block, so the position is read only when it is found.
  // The generalized gamma and beta have the block but set no scalar from it.
  if (const std::optional<ParameterRange> shape = layout.find(BlockRole::Shape)) {
    if (family == SizeFamily::Gamma) {
      scalars.lmda = NamedValue{"PGAMMA", reported.estimates[shape->first]};
    }
    if (family == SizeFamily::Weibull) {
      scalars.lmda = NamedValue{"PWEIBULL", reported.estimates[shape->first]};
    }
    if (family == SizeFamily::InverseGaussian) {
      // Taken from the working fit, because the reported one may hold sigma in this position.
      scalars.lmda = NamedValue{"PNVGAUSS", working.estimates[shape->first]};
    }
    // The survival form shows sigma = 1 / P in its place.
    if (survival) scalars.s = reported.estimates[shape->first];
  }
  if (family == SizeFamily::Lognormal) {
    const double s = reported.estimates[layout.range(BlockRole::Scale).first];
    // s^2 has n - K degrees of freedom: the sum of squares is (n - K) s^2.
    scalars.ssqrd = s * s;
    scalars.s = s;
    scalars.degfrdm = problem.n - static_cast<double>(k);
    // With n = 100, K = 4 and s = 0.5 this is 96 * 0.25 = 24. n counts observations, whatever
    // their weights.
    scalars.sumsqdev = scalars.degfrdm * s * s;
    scalars.rsqrd = fit.r_squared;
    scalars.lmda = NamedValue{"SIGMAE", s};
  }
  ModelRecord record{.kind = KindOf(family),
                     .index = problem.sample_terms,
                     .second_index = problem.second_terms,
                     .outcome = options.variables.lhs.front()};
  if (family == SizeFamily::Binomial && options.count->trials) {
    const Limit& trials = *options.count->trials;
    // LoglinearPredictions multiplies this term by the first ancillary value. A variable gets the
    // factor 1; a fixed number of 10.7 becomes ONE with the factor 10, truncated as in TrialsOf.
    record.trials = trials.variable ? Term(*trials.variable) : Term(VariableId::One);
    record.ancillary = {trials.variable ? 1.0 : std::trunc(trials.value)};
  }
  // A random effect: the points of the rule over which the prediction is averaged.
  if (problem.random_effects) {
    // Must follow the trials, both because the assignment above replaces the whole list and
    // because the reader takes the trials from its front and the points from its back.
    record.ancillary.push_back(static_cast<double>(NormalRule(options).size()));
  }
  // Built once the record is complete, since its ancillary values decide the form of the
  // prediction, and before the record is moved into the fitted model.
  Predictions predictions =
      LoglinearPredictions(record, GatherSeries(engine, problem.sample, record.inputs()));
  // The exponential mean shares the lognormal's prediction, with a sigma of 0.
  Vector parameters = working.estimates;
  // The fitted model takes the working fit, whose slopes have the signs of the estimation; the
  // signs turned for display are in report.table only.
  SymmetricMatrix covariance = working.covariance;
  if (family == SizeFamily::ExponentialMean) {
    parameters.push_back(0);
    // Sized after the push_back, so it has one row more than the working covariance. The loop
    // stops before that last row, which belongs to the added sigma and has no estimate to copy.
    covariance = SymmetricMatrix(parameters.size());
    for (size_t i = 0; i + 1 < parameters.size(); ++i) {
      for (size_t j = 0; j <= i; ++j) covariance(i, j) = working.covariance(i, j);
    }
  }
  report.fitted = FittedModel{.parameters = std::move(parameters),
                              .covariance = std::move(covariance),
                              .record = std::move(record),
                              .predictions = std::move(predictions)};
}

// At most one of the two branches runs, since ShowsSlopesAsEstimated is true for the exponential
// mean. For the survival form and the other families whose slopes are shown as estimated, the
// table already agrees with B and nothing is done here.
void KeepResults(Engine& engine, const ModelOptions& options, const Problem& problem,
                 const LoglinearReport& results) {
  const SizeFamily family = problem.family;
  const bool survival = problem.survival;
  const ModelReport& report = results.report;
  const Vector& kept = results.kept;
  const SymmetricMatrix& kept_covariance = results.kept_covariance;
  if (!survival && !ShowsSlopesAsEstimated(family)) {
    // A copy, so that the report that is shown keeps its turned signs.
    ModelReport keep = report;
    keep.table.estimates = kept;
    keep.table.covariance = kept_covariance;
    KeepEstimates(engine, options, keep);
  }
  if (family == SizeFamily::ExponentialMean) {
    // A place for sigma, which least squares does not estimate.
    ModelReport keep = report;
    // Estimates, covariance and layout must grow together: three coefficients become four values,
    // a covariance of order 4 and a layout with one more name.
    keep.table.estimates.push_back(0);
    SymmetricMatrix v(kept_covariance.order() + 1);
    for (size_t i = 0; i < kept_covariance.order(); ++i) {
      for (size_t j = 0; j <= i; ++j) v(i, j) = kept_covariance(i, j);
    }
    keep.table.covariance = v;
    keep.table.layout.blocks.push_back({"", {{"Sigma(e)", "SIGMA"}}});
    KeepEstimates(engine, options, keep);
  }
}

}  // namespace loglinear

PredictionKind LoglinearPredictionKind(SizeFamily family) { return loglinear::KindOf(family); }

Predictions LoglinearPredictions(const ModelRecord& record, const SeriesList& inputs) {
  constexpr SizeFamily kFamilies[] = {
      SizeFamily::Exponential,     SizeFamily::Gamma,    SizeFamily::Beta,
      SizeFamily::Geometric,       SizeFamily::Weibull,  SizeFamily::Rayleigh,
      SizeFamily::InverseGaussian, SizeFamily::Binomial, SizeFamily::GeneralizedGamma,
      SizeFamily::GeneralizedBeta, SizeFamily::Power,    SizeFamily::Lognormal};
  // Finds the family whose kind equals the record's. The exponential mean is not in the list,
  // because its kind is the lognormal's and leads to the same density.
  const auto found = std::ranges::find(kFamilies, record.kind, loglinear::KindOf);
  // A kind from outside LOGLINEAR gives an empty set of predictions, not an error.
  if (found == std::end(kFamilies)) return {};
  RecordSeries series = SplitInputs(record, inputs);
  SizeDistributionDensity::Data data;
  // The same two families for which SetUpOver fills second_terms.
  if (*found == SizeFamily::InverseGaussian || *found == SizeFamily::Binomial) {
    data.z = std::move(series.second_index);
  }
  if (*found == SizeFamily::Binomial) {
    // The trials are a variable, or ONE times the fixed number that the record keeps.
    if (!record.trials || record.ancillary.empty()) return {};
    data.trials = Series(series.trials.name(), record.ancillary.front() * series.trials.values());
  }
  Predictions predictions{{{"E[y]", MeanOf(std::make_shared<SizeDistributionDensity>(
                                        *found, std::move(series.index), std::move(data)))}}};
  // After the number of trials, if it has one, the points of a random effect's rule.
  const size_t kept = record.trials ? 1 : 0;
  // A binomial with 10 fixed trials and a rule of 20 points has {10, 20}: kept is 1, the size is
  // 2, and the prediction is averaged over 20 points. Without the effect it has {10} and is not
  // averaged. A gamma with the effect has {20} and kept is 0.
  if (record.ancillary.size() == kept + 1) {
    return AveragedOverEffect(predictions, record.ancillary.back());
  }
  return predictions;
}

}  // namespace rorode
