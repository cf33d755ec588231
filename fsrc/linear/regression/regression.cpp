/*
 * Turns a linear fit into a summarized regression, corrects its covariance, and builds the report
 * and the list of predictions. The summary comes first, with the plain covariance of s² times the
 * inverse moments. CorrectCovariance may then replace that with a robust or clustered one and add
 * the effect of an earlier estimation step. Describe and ListPredictions come last, as they take
 * the covariance as it stands.
 */
#include "linear/regression/regression.h"

#include <algorithm>
#include <cmath>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "estimation/results/predictions.h"
#include "estimation/two_step.h"
#include "numerics/linear_algebra.h"
#include "statistics/time_series/autocorrelation.h"

namespace rorode {
namespace {

constexpr size_t kMostRobustRegressors = 110;

// The correction is made to the covariance of maximum likelihood, whose s² is e'e/n.
void CorrectForFirstStep(const RegressionTask& task, Regression& regression) {
  const LinearFit& fit = regression.fit;
  const double variance = fit.sum_of_squares / regression.summary.sample.observations;
  const SymmetricMatrix plain = variance * fit.inverse_moments;
  // For normal errors this is the derivative of each observation's log likelihood by its index
  // x'b. Multiplied by a regressor, it gives the score of that coefficient.
  const Vector residual = fit.residuals / variance;
  SeriesList scores;
  for (const Series& x : fit.score_regressors) {
    scores.emplace_back(x.name(), ElementProduct(x.values(), residual));
  }
  const TwoStepRequest request{task.options.covariance.two_step.value_or(""),
                               task.options.variables.rhs};
  const std::optional<SymmetricMatrix> corrected = TwoStepCovariance(
      task.engine, request, task.sample, {fit.coefficients, plain, scores, residual});
  if (!corrected) return;
  // A sandwich gains only the increase due to the first step. With plain 4, corrected 5 and
  // sandwich 6, the result is 6 + 5 - 4 = 7.
  regression.covariance =
      RequestedSandwich(task) ? regression.covariance + *corrected - plain : *corrected;
  regression.summary.two_step_covariance = true;
}

Regression Completed(const RegressionTask& task, LinearFit fit, RegressionSummary summary,
                     double durbin_watson, LeastSquaresKind kind, size_t degrees_used) {
  // Observations count by their weights. A weight sum of 100 with 4 degrees used and a sum of
  // squares of 192 gives variance 2. With no degrees left, the variance and so the covariance are
  // zero.
  const double degrees = task.sample.SumOfWeights() - degrees_used;
  const double variance = degrees > 0 ? fit.sum_of_squares / degrees : 0;
  summary.kind = kind;
  summary.s = std::sqrt(variance);
  // Formed before the return statement moves the fit away.
  SymmetricMatrix covariance = variance * fit.inverse_moments;
  return {std::move(fit), std::move(summary), variance, std::move(covariance),
          false,          durbin_watson};
}

}  // namespace

// For a fit that already holds its residuals, which the Durbin-Watson statistic needs.
Regression Summarize(const RegressionTask& task, LinearFit fit, LeastSquaresKind kind,
                     size_t degrees_used) {
  auto [summary, durbin_watson] = RegressionSummary::WithDurbinWatson(
      task.sample, fit.coefficients.size(), fit.sum_of_squares, fit.residuals);
  return Completed(task, std::move(fit), std::move(summary), durbin_watson, kind, degrees_used);
}

Regression SummarizeMakingResiduals(const RegressionTask& task, LinearFit fit,
                                    LeastSquaresKind kind, size_t degrees_used,
                                    const ResidualPass& pass) {
  // The residuals are made in the same pass as the summary, so the fit may arrive without them and
  // receives them afterwards.
  RegressionSummary::WithResiduals made = RegressionSummary::MakingResiduals(
      task.sample, fit.coefficients.size(), fit.sum_of_squares, fit.coefficients, pass);
  fit.residuals = std::move(made.residuals);
  return Completed(task, std::move(fit), std::move(made.summary), made.durbin_watson, kind,
                   degrees_used);
}

// Picks at most one covariance. AR(1) rules out all of them; clusters come next, unless lags are
// given with Regress; then Newey-West or White. Clusters with 4 lags thus give Newey-West under
// Regress, but clusters under another model.
std::optional<RobustChoice> RequestedSandwich(const RegressionTask& task) {
  const RegressionOptions& asked = *task.options.regression;
  if (asked.ar1) return std::nullopt;
  const bool lags_prevail = asked.newey_west_lags > 0 && task.options.code == ModelCode::Regress;
  // The choice points into the task's sample and must not outlive it.
  if (task.sample.clusters && !lags_prevail) return RobustChoice{&*task.sample.clusters};
  if (!asked.white && asked.newey_west_lags == 0) return std::nullopt;
  // Zero lags here means White's estimator, which NoteSandwich relies on.
  return RobustChoice{nullptr, asked.newey_west_lags, task.options.covariance.hc_variant};
}

void NoteSandwich(Regression& regression, const RobustChoice& choice) {
  regression.clustered = choice.clusters != nullptr;
  regression.summary.newey_west_lags = choice.newey_west_lags;
  regression.summary.white_covariance = !regression.clustered && choice.newey_west_lags == 0;
}

void CorrectCovariance(const RegressionTask& task, Regression& regression) {
  // A perfect fit keeps its plain covariance, and the two-step correction is skipped too.
  if (regression.is_perfect()) return;
  if (const std::optional<RobustChoice> choice = RequestedSandwich(task)) {
    if (!choice->clusters && task.sample.x.size() > kMostRobustRegressors) {
      Fail(task.engine, Message::RobustModelTooBig);
    }
    // Lags pair neighbouring rows, so gaps in the series would pair observations that are not
    // adjacent in time.
    if (choice->newey_west_lags > 0 && !choice->clusters) {
      WarnOfGapsInSeries(task.engine, task.sample.y().name(), task.sample.rows);
    }
    regression.covariance = RobustCovariance(regression.fit, task.weights(), *choice);
    NoteSandwich(regression, *choice);
  }
  // Must follow the sandwich, because the correction is added to whatever covariance the
  // regression holds by now.
  if (task.options.covariance.two_step && !task.options.regression->ar1) {
    CorrectForFirstStep(task, regression);
  }
}

ModelReport Describe(const RegressionTask& task, const Regression& regression,
                     std::string short_name) {
  ModelReport report = RegressionReport(task.engine, task.options, task.sample, regression.summary,
                                        regression.fit.coefficients, regression.covariance);
  report.short_name = std::move(short_name);
  // The usual approximation from the Durbin-Watson statistic: 1.5 gives 0.25, and 2 gives zero.
  report.scalars.rho = 1 - regression.durbin_watson / 2;
  if (regression.clustered) report.table.clusters = task.sample.clusters->summary;
  report.fitted = FittedModel{.record = {.kind = PredictionKind::Linear,
                                         .index = task.options.variables.rhs,
                                         .outcome = task.options.variables.lhs.front()}};
  return report;
}

void ListPredictions(const RegressionTask& task, const ModelReport& report) {
  if (!WantsPredictions(task.engine, task.options)) return;
  const VariableOptions& variables = task.options.variables;
  // Estimates, covariance and s are taken from the report, so changes a caller made to it after
  // Describe carry over to the predictions.
  ListPredictedValues(
      task.engine, task.options,
      LinearPredictions(variables.lhs.front(), variables.rhs, report.table.estimates,
                        report.table.covariance, report.scalars.s, task.sample.size(),
                        task.options.regression->standardize ? ResidualScale::Standardized
                                                             : ResidualScale::Plain));
}

}  // namespace rorode
