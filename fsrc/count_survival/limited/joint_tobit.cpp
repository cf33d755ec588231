// A tobit with a continuous endogenous regressor, fitted jointly with that regressor's equation.

#include <algorithm>
#include <cmath>

#include "common/model_options.h"
#include "count_survival/limited/limited_forms.h"
#include "count_survival/limited/limited_model.h"
#include "criteria/delta_method.h"
#include "estimation/bounded_parameters.h"
#include "estimation/model_setup.h"
#include "format/fitted_numbers.h"
#include "format/format.h"
#include "likelihoods/limited/two_equation_tobits.h"
#include "numerics/cross_products.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// The tobit's coefficients, the regression's, and the variance parameters: the covariance of the
// errors over the regression's variance, and the tobit's error's standard deviation given the
// regression's error.
ParameterLayout LayoutOf(const EstimationSample& sample) {
  return LimitedLayout(sample,
                       {Coefficients("Regression Equation", sample.z, "P", BlockRole::SecondIndex),
                        {"Variance parameters", {{"s12/s22", "S12_S22"}}, BlockRole::Correlation},
                        {"", {{"s[e1:e2]", "S1_2"}}, BlockRole::Scale}});
}

// The regression's error variance at the estimates: the likelihood concentrates it, so that it is
// the mean square of the regression's residuals there, not of its least squares start.
double SecondVariance(const EstimationSample& sample, const ParameterLayout& layout,
                      const Fit& fit) {
  const Vector e = Residuals(sample.lhs[1], ViewsOf(sample.z),
                             layout.range(BlockRole::SecondIndex).of(fit.estimates));
  return sample.Mean(ElementProduct(e, e));
}

void AddVarianceNotes(std::vector<std::string>& notes, const EstimationSample& sample,
                      const ParameterLayout& layout, const Fit& fit) {
  const double second_variance = SecondVariance(sample, layout, fit);
  const double theta = fit.estimates[layout.range(BlockRole::Correlation).first];
  const double omega = fit.estimates[layout.range(BlockRole::Scale).first];
  const double first_variance = omega * omega + theta * theta * second_variance;
  const auto add = [&](std::string_view name, double value) {
    notes.push_back(format::Text("(10X,A18,A12)", name, format::FormatToFit(value, 12, 4)));
  };
  notes.push_back("Tobit fit jointly with model for " + sample.lhs[1].name());
  notes.push_back("Variance estimates:");
  add("Sigma-squared(1) =", first_variance);
  add("Sigma-squared(2) =", second_variance);
  add("Rho              =", theta * std::sqrt(second_variance / first_variance));
  notes.push_back(format::Text("('First',I3,' estimates are tobit for ',A8)", sample.x.size(),
                               sample.y().name()));
}

}  // namespace

void EstimateJointTobit(Engine& engine, const ModelOptions& given, const EstimationSample& sample) {
  ModelOptions options = given;
  // The model is censored at zero from below; a limit at zero only says so.
  const auto at_zero = [](const Limit& limit) { return !limit.variable && limit.value == 0; };
  if (!std::ranges::all_of(options.limits.values, at_zero)) WarnNotApplied(engine, ";Limits");
  DropOption(engine, options.limits.upper, ";Upper");
  options.limits = {};
  const ParameterLayout layout = LayoutOf(sample);
  const ParameterRange tobit = layout.range(BlockRole::Index);
  const ParameterRange regression = layout.range(BlockRole::SecondIndex);
  const size_t theta = layout.range(BlockRole::Correlation).first;
  const size_t omega = layout.range(BlockRole::Scale).first;
  CheckModelSize(engine, layout.size());
  const LimitedProblem problem = SetUpLimitedProblem(engine, options, sample);
  const LeastSquaresFit second =
      FitLeastSquares(engine, sample.WithEquation(sample.lhs[1], sample.z));
  Vector start(layout.size());
  std::ranges::copy(problem.least_squares.coefficients, start.begin() + tobit.first);
  std::ranges::copy(second.coefficients, start.begin() + regression.first);
  start[theta] = 0;
  start[omega] = std::sqrt(problem.least_squares.variance);
  const Fit fit =
      FitWithinBounds(engine, FitRequest::From(options), sample, JointTobitLikelihood(sample),
                      ParseParameterRestrictions(engine, options, start), {.scales = {omega}});

  // Predictions and effects are those of the tobit where the second equation's error is zero.
  const LimitedModel model{
      .limits = problem.limits,
      .fit = Reparameterized(
          fit, [&](VectorView all) { return Concatenate(tobit.of(all), {{all[omega]}}); }),
      .layout = LimitedRegressionLayout(problem.sample, {})};
  ModelSummary summary{.notes = DescribeLimits(engine, problem)};
  AddVarianceNotes(summary.notes, sample, layout, fit);
  ModelReport report = LimitedReport(engine, options, problem, fit, summary, layout);
  report.third_matrix = {"PI2", Matrix::Column(regression.of(fit.estimates))};
  report.fitted = StoredLimitedModel(options, model);
  ReportAndStore(engine, options, report);
  ReportEffectsAndPredictions(engine, options, sample, model);
}

}  // namespace rorode
