/*
 * Fits a regression whose disturbance variance follows a GARCH process, by maximum likelihood. A
 * least squares fit comes first and serves three times: it is printed, it supplies the starting
 * values, and it is the constant-variance model the result is compared with. The estimates then go
 * back through the likelihood to give the path of disturbances and conditional variances, from
 * which the report, the predictions and the kept variable are made. StartValues and Blocks must
 * list the parameters in the same order: regression coefficients, variance in mean, Alpha(0),
 * deltas, alphas.
 */
#include "statistics/time_series/garch.h"

#include <cmath>

#include "common/engine.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "common/output.h"
#include "common/text.h"
#include "estimation/gather_sample.h"
#include "estimation/least_squares_fit.h"
#include "estimation/maximum_likelihood.h"
#include "estimation/model_setup.h"
#include "estimation/results/model_report.h"
#include "estimation/results/predictions.h"
#include "likelihoods/time_series/garch_likelihood.h"
#include "numerics/factorization.h"
#include "statistics/described_data.h"
#include "statistics/text_table.h"
#include "statistics/time_series/series_models.h"

namespace rorode {
namespace {

GarchOrders ReadGarchOrders(Engine& engine, std::string_view text) {
  const auto orders = ReadOrders(engine, Before(After(text, '('), ')'));
  // The third number is a switch, not an order: (1,1,0) means the same as (1,1), (1,1,1) puts the
  // variance in the mean, and (1,1,2) is refused.
  if (!orders || orders->size() < 2 || orders->size() > 3 ||
      (orders->size() == 3 && orders->back() > 1)) {
    FailToDescribe(engine, "Expected ;Model=GARCH(P,Q) or GARCH(P,Q,1).");
  }
  return {(*orders)[0], (*orders)[1], orders->size() == 3 && orders->back() == 1};
}

void ShowLeastSquares(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                      const LeastSquaresFit& fit) {
  RegressionSummary summary = RegressionSummary::Of(sample, sample.x.size(), fit.sum_of_squares);
  summary.title = "OLS Starting Values for GARCH Model";
  summary.has_constant = fit.constant.has_value();
  PrintResults(
      engine, options,
      RegressionReport(engine, options, sample, summary, fit.coefficients, fit.Covariance()));
}

// A persistent variance whose equilibrium is that of the least squares residuals.
Vector StartValues(const LeastSquaresFit& fit, const GarchOrders& orders) {
  // Alpha(0) is the share of the variance left over by the other terms, so the equilibrium a0 / (1
  // - deltas - alphas) equals fit.variance. With P = 1, Q = 2 and a variance of 4, the start is
  // 0.8, then 0.7, then 0.05 twice: 0.8 / (1 - 0.8) = 4. Without lagged variances the alphas take
  // 0.3 and Alpha(0) 0.7 of it. Q must not be 0 here, or the alphas' share would be lost.
  const double deltas = orders.p > 0 ? 0.7 : 0;
  const double alphas = orders.p > 0 ? 0.1 : 0.3;
  Vector start = fit.coefficients;
  if (orders.in_mean) start.push_back(0);
  start.push_back(fit.variance * (1 - deltas - alphas));
  for (size_t j = 0; j < orders.p; ++j) start.push_back(deltas / orders.p);
  for (size_t j = 0; j < orders.q; ++j) start.push_back(alphas / orders.q);
  return start;
}

// Replaces the covariance matrix of the fit by the inverse of the information matrix. The
// inversion is done among the free parameters, since restrictions could make the full matrix
// singular, and the result is expanded to the full list. The zero gradient merely fills its place
// in the reduction. If the reduced matrix cannot be inverted, the covariance the fit came with
// stays.
void UseInformationMatrix(const GarchLikelihood& likelihood, const ParameterMap& map, Fit& fit) {
  const CriterionValue free =
      map.ReduceDerivatives({.gradient = Vector(fit.estimates.size()),
                             .curvature = likelihood.Information(fit.estimates)});
  if (const auto inverse = InvertSymmetricMatrix(free.curvature, kSingularTolerance)) {
    fit.covariance = map.ExpandCovariance(*inverse);
  }
}

std::vector<ParameterBlock> Blocks(const EstimationSample& sample, const GarchOrders& orders) {
  std::vector blocks{Coefficients("Regression parameters", sample.x)};
  if (orders.in_mean) blocks.push_back({"GARCH in Mean Term", {{"GRCHMean"}}});
  blocks.push_back({"Unconditional Variance", {{"Alpha(0)", "ALPHA0"}}});
  if (orders.p > 0) blocks.push_back(LagCoefficients("Lagged Variance Terms", "Delta", orders.p));
  blocks.push_back(LagCoefficients("Lagged Squared Disturbance Terms", "Alpha", orders.q));
  return blocks;
}

void Report(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
            const GarchOrders& orders, const Fit& fit, const GarchPath& path,
            const LeastSquaresFit& plain) {
  const auto n = static_cast<double>(sample.size());
  // The parameters of the constant-variance model are the regression coefficients and one
  // variance, hence the + 1.
  const RestrictedModel constant_variance{NormalLogLikelihood(plain.sum_of_squares, n),
                                          sample.x.size() + 1};
  ModelReport report = LikelihoodReport(
      engine, options, sample, fit,
      {.title = orders.in_mean ? "GARCH IN MEAN MODEL" : "GARCH MODEL",
       .restricted = constant_variance,
       .notes = {format::Text("('GARCH Model, P =',I3,', Q =',I3)", orders.p, orders.q)}});
  report.short_name = "GARCH";
  report.table.layout.blocks = Blocks(sample, orders);
  // The ratio is an equilibrium just while the deltas and alphas sum to less than 1; otherwise the
  // footnote says there is none.
  report.table.footnotes = {"Equilibrium variance, a0/[1-D(1)-A(1)] = " +
                            (path.is_stationary ? Figure(path.equilibrium_variance)
                                                : "none, as D(1)+A(1) is not below 1")};
  report.scalars.sumsqdev = n * path.presample_variance;
  report.scalars.ssqrd = path.presample_variance / (1 - path.sum_of_deltas);
  report.scalars.s = std::sqrt(report.scalars.ssqrd);
  // With the variance in the mean, the regressors alone do not give the prediction, so no linear
  // index is recorded.
  if (!orders.in_mean) {
    report.fitted =
        FittedModel{.record = {.kind = PredictionKind::Linear, .index = options.variables.rhs}};
  }
  ReportAndStore(engine, options, report);
}

}  // namespace

bool EstimateGarchModel(Engine& engine, const ModelOptions& options) {
  const GarchOrders orders = ReadGarchOrders(engine, *options.regression->garch);
  // Tested before any data are gathered, so the caller can go on to the plain regression after a
  // false return.
  if (orders.q == 0) {
    engine.out().WriteOutputLine("GARCH model with Q=0 is fit by OLS.");
    return false;
  }
  RequireServedOptions(engine, options, "The GARCH regression", kSeriesModelKeys + " CVA ROB OLS");
  const EstimationSample sample = GatherTimeSeries(engine, options);
  const GarchLikelihood likelihood(sample, orders);
  CheckModelSize(engine, likelihood.parameter_count());
  const LeastSquaresFit plain = FitLeastSquares(engine, sample);
  ShowLeastSquares(engine, options, sample, plain);

  const RestrictedStart start =
      ParseParameterRestrictions(engine, options, StartValues(plain, orders));
  Fit fit = FitByMaximumLikelihood(engine, FitRequest::From(options), sample, likelihood, start);
  // Must precede Report, which prints from fit.covariance. A robust covariance is kept as it is.
  if (!fit.robust) UseInformationMatrix(likelihood, start.Map(), fit);
  const GarchPath path = likelihood.PathAt(fit.estimates);
  Report(engine, options, sample, orders, fit, path, plain);

  // The observed value less its disturbance is the fitted mean, and the root of the conditional
  // variance is that observation's own standard deviation.
  ListOneStepPredictions(engine, options, sample, sample.y().values() - path.disturbances,
                         SquareRoots(path.variances));
  if (const OptionText& name = options.regression->conditional_variance) {
    // When no variable can be prepared the series is not stored, but the estimation still counts
    // as done.
    if (const auto variable = PrepareKeptVariable(engine, options, *name, "CVAR")) {
      StoreSeries(engine, sample, *variable, path.variances);
    }
  }
  return true;
}

}  // namespace rorode
