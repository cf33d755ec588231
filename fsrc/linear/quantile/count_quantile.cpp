/*
 * Fits quantiles of a count by adding uniform noise, which makes the variable continuous, and
 * running a linear quantile regression on its logarithm. The fit is repeated over fresh draws of
 * the noise, and coefficients and covariances are averaged. The draws come from the engine's
 * random generator, so the results depend on its state. The partial effects are worked out
 * separately, from the averaged coefficients.
 */
#include "linear/quantile/count_quantile.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/model_options.h"
#include "format/fitted_numbers.h"
#include "numerics/random/generator.h"
#include "numerics/series.h"

namespace rorode {
namespace {

constexpr double kLogOfNothing = -23.025800704956055;

// ln(y + u - t), for uniform u.
Vector Jittered(const QuantileTask& task) {
  RandomGenerator& generator = task.engine.table<RandomGenerator>();
  Vector values = task.sample.y().ToVector();
  for (double& value : values) {
    // At t = 0.5 a count of 2 with a draw of 0.3 becomes ln 1.8. A count of 0 with that draw has
    // an excess of -0.2, which has no logarithm, and takes the fixed low value instead.
    const double excess = value + generator.DrawUniform() - task.quantile;
    value = excess > 0 ? std::log(excess) : kLogOfNothing;
  }
  return values;
}

// The floor function, rising smoothly within h of a step.
double SmoothedFloor(double u, double h) {
  const double whole = std::trunc(u);
  const double fraction = u - whole;
  if (fraction < h && u >= 1) return whole + fraction / (2 * h) - 0.5;
  if ((fraction >= h && fraction < 1 - h) || u > 1) return whole;
  return whole + (fraction - 1) / (2 * h) + 0.5;
}

// One jittered sample's term of the covariance. The noise of the jitter enters with the weight that
// the sample has in the average; the rest is the variance given the counts.
SymmetricMatrix JitteredCovariance(const QuantileTask& task, const RegressionQuantile& fit,
                                   double weight) {
  const size_t n = task.sample.size();
  const double t = task.quantile;
  // The smoothing width shrinks as the sample grows, and is about 0.031 for 1,000 observations.
  const double h = 0.5 * std::log(std::log(n)) / std::sqrt(n);
  const Vector index = IndexesOf(task.sample.x, fit.coefficients);
  Vector bread(n);
  Vector meat(n);
  for (size_t i = 0; i < n; ++i) {
    const double y = task.sample.y()[i];
    const double slope = std::exp(index[i]);
    const double q = slope + t;
    // An observation adds to the bread only if its count lies at the fitted quantile, as judged by
    // the smoothed steps. The others keep a weight of zero.
    if (SmoothedFloor(q, h) <= y && y < SmoothedFloor(q + 1, h)) bread[i] = slope;
    const double score = t - (fit.residuals[i] <= 0);
    // Given the count y, the jittered value y + u lies at or below q with probability q - y, held
    // within 0 and 1. With q = 2.3, y = 2 and t = 0.5 the expected score is 0.5 - 0.3 = 0.2.
    const double expected_score = t - std::clamp(q - y, 0.0, 1.0);
    meat[i] = weight * score * score + (1 - weight) * expected_score * expected_score;
  }
  return QuantileSandwich(task, fit, bread, meat);
}

}  // namespace

ModelReport FitCountQuantile(const QuantileTask& task) {
  const SimulationOptions& asked = task.options.simulation;
  // The number of draws takes precedence over the number of points. With neither, or with zero,
  // one sample is drawn.
  const size_t samples = std::max<size_t>(asked.draws.value_or(asked.points.value_or(0)), 1);
  const double weight = 1.0 / samples;
  const SeriesList& x = task.sample.x;
  Vector average(x.size());
  SymmetricMatrix covariance(x.size());
  Vector jittered;
  RegressionQuantile fit;
  for (size_t m = 0; m < samples; ++m) {
    jittered = Jittered(task);
    fit = FitQuantile(task, x, jittered);
    AddScaled(average, weight, fit.coefficients);
    covariance += weight * JitteredCovariance(task, fit, weight);
  }
  // The basis and residuals in `fit` are still those of the last jittered sample. Only the
  // coefficients are averages.
  fit.coefficients = average;

  // Undoes the jitter: exp(ln 1.8) + 0.5 = 2.3, which is cut to the count 2. The sample used is
  // the last one drawn.
  const double reference =
      std::trunc(std::exp(ReferenceQuantile(jittered, task.quantile)) + task.quantile);
  ModelReport report = DescribeQuantile(task, fit, std::move(covariance),
                                        "Quantile Regression Estimator for Count Data", reference);
  report.box.AddBoxRule();
  report.fitted->record.kind = PredictionKind::Exponential;
  const double variance =
      MomentsAboutMean(Residuals(task.sample.y(), ViewsOf(x), average)).variance;
  report.statistics = {{"Rsqrd", 0}, {"s.d.e(i)", std::sqrt(variance)}};
  return report;
}

std::vector<bool> DummyRegressors(const SeriesList& x) {
  constexpr double kSlack = 1e-4;
  const auto is_binary = [](double v) {
    return std::abs(v) <= kSlack || std::abs(v - 1) <= kSlack;
  };
  std::vector<bool> dummies;
  for (const Series& column : x) {
    // A column of zeros is not a dummy, although each of its values passes the test for 0 or 1.
    dummies.push_back(column.name() != "ONE" && LargestMagnitude(column) > kSlack &&
                      std::ranges::all_of(column, is_binary));
  }
  return dummies;
}

ReportLines CountQuantileEffects(const QuantileTask& task, VectorView b) {
  constexpr size_t kWidth = 58;
  const SeriesList& x = task.sample.x;
  const std::vector<bool> dummies = DummyRegressors(x);
  Vector point = task.sample.Means(x);
  for (size_t j = 0; j < x.size(); ++j) {
    if (dummies[j]) point[j] = 0;
  }
  const double level = std::exp(Dot(point, b));

  ReportLines box = ReportLines::StartFramedBox(0, kWidth);
  box.AddText("Partial Effects for Quantile Count Regression");
  box.AddText("Variable    Value    Partial Effect    Semi-Elasticity");
  for (size_t j = 0; j < x.size(); ++j) {
    if (x[j].name() == "ONE") continue;
    // A dummy moves from 0 to 1, so its effect is a difference of exponentials, and other
    // variables get the derivative. With b = 0.5 and a level of 2, these are 1.297 and 1. At t =
    // 0.5 the latter has a semi-elasticity of 1 / (2 + 0.5) = 0.4.
    const double effect = (dummies[j] ? std::expm1(b[j]) : b[j]) * level;
    box.AddLine("(A1,A8,1X,A,A,9X,A)", dummies[j] ? '*' : ' ', x[j].name(),
                format::FormatToFit(point[j], 7, 3), format::FormatToFit(effect, 15, 3),
                format::FormatToFit(effect / (level + task.quantile), 9, 3));
  }
  box.AddBoxRule();
  box.AddText("* = Dummy variable. Other variables fixed at means.");
  box.AddBoxRule();
  return box;
}

}  // namespace rorode
