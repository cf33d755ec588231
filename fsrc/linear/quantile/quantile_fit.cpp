/*
 * Holds the steps common to the linear and the count model: solving for the coefficients, building
 * a sandwich covariance, and starting the report. FitQuantile yields a fit with a basis, the set
 * of regressors that the solution uses. The covariance is computed over that basis and then spread
 * out to all regressors. DescribeQuantile comes last and leaves its box open, so that each model
 * can add its own lines.
 */
#include "linear/quantile/quantile_fit.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/run_control.h"
#include "criteria/sandwich.h"
#include "estimation/optimize.h"
#include "format/fitted_numbers.h"
#include "numerics/factorization.h"
#include "numerics/series.h"

namespace rorode {
namespace {

constexpr size_t kBoxWidth = 54;
// EXITCODE after a failure.
constexpr ExitStatus kFailed = ExitStatus::IterationLimit;

}  // namespace

void FailQuantile(Engine& engine, std::string_view reason) {
  Fail(engine, Message::QuantileRegressionFailed, reason, kFailed);
}

MeanAndVariance MomentsAboutMean(VectorView values) {
  MeanAndVariance moments = SampleMeanAndVariance(values).value();
  // Turns the divisor n - 1 into n. The values 1, 2 and 3 have variance 1 with the first and 2/3
  // with the second.
  moments.variance *= 1 - 1.0 / values.size();
  return moments;
}

// The views point into the sample's columns and follow the order of the basis. Matrices built from
// them are therefore indexed by place in the basis, not by regressor.
std::vector<VectorView> BasisColumns(const QuantileTask& task, const RegressionQuantile& fit) {
  std::vector<VectorView> x;
  for (const size_t j : fit.basis) x.push_back(task.sample.x[j].values());
  return x;
}

RegressionQuantile FitQuantile(const QuantileTask& task, const SeriesList& x, VectorView y) {
  const RunControlBlock& run = task.engine.run();
  std::optional<RegressionQuantile> fit;
  try {
    // The callback lets a stop request interrupt a long solution. Its exception passes through,
    // since only a lack of memory is caught here.
    fit = SolveRegressionQuantile(ViewsOf(x), y, task.quantile, [&] { run.ThrowIfStopped(); });
  } catch (const std::bad_alloc&) {
    FailQuantile(task.engine, "Unable to allocate memory for analysis. Must exit.");
  }
  if (!fit || fit->basis.empty())
    FailQuantile(task.engine, "Quantile Regression found no solution.");
  return std::move(*fit);
}

SymmetricMatrix QuantileSandwich(const QuantileTask& task, const RegressionQuantile& fit,
                                 VectorView bread_weights, VectorView meat_weights) {
  const std::vector<VectorView> x = BasisColumns(task, fit);
  // If no observation has a bread weight, the matrix is zero and has no inverse, and the command
  // ends below.
  const auto bread = InvertSymmetricMatrix(CrossProducts(x, bread_weights), kSingularTolerance);
  if (!bread || !AllFinite(meat_weights)) {
    FailQuantile(task.engine, "Quantile Regression: the covariance matrix is singular.");
  }
  const SymmetricMatrix sandwich = Sandwich(*bread, CrossProducts(x, meat_weights));
  SymmetricMatrix covariance(task.sample.x.size());
  // With basis {0, 2} of three regressors, sandwich(1, 0) goes to covariance(2, 0), and the row of
  // regressor 1 stays zero. Half of the entries are enough, as the matrix is symmetric.
  for (size_t i = 0; i < x.size(); ++i) {
    for (size_t j = 0; j <= i; ++j) covariance(fit.basis[i], fit.basis[j]) = sandwich(i, j);
  }
  return covariance;
}

double ReferenceQuantile(VectorView values, double quantile) {
  // A floating-point n keeps the division in the loop from being cut to an integer. With 10 values
  // and t = 0.25, d moves to 2 because 2/10 is below t, and stops there because 3/10 is not. The
  // second smallest value is returned. There must be at least one value.
  const double n = values.size();
  size_t d = 1;
  while (d < values.size() && (d + 1) / n < quantile) ++d;
  // nth_element reorders its range, so it works on a copy.
  Vector copy = ToVector(values);
  std::ranges::nth_element(copy, copy.begin() + (d - 1));
  return copy[d - 1];
}

void AddBoxValue(ReportLines& box, std::string_view section, std::string_view label, double value) {
  // The widths of 13 and 21 match the lines that are written with 13X, so that the equals signs
  // stand in one column.
  box.AddLine("(A13,A21,'=',A)", section, label, format::FormatToFit(value, 15, 5));
}

ModelReport DescribeQuantile(const QuantileTask& task, const RegressionQuantile& fit,
                             SymmetricMatrix covariance, std::string_view method,
                             double reference_quantile) {
  const Series& y = task.sample.y();
  const size_t n = y.size();
  // Regressors outside the basis use up no degrees of freedom. With 5 regressors and a basis of 4,
  // they are n - 4.
  const size_t rank = fit.basis.size();
  const MeanAndVariance moments = MomentsAboutMean(y);
  const double deviation = std::sqrt(moments.variance);

  ReportLines box = ReportLines::StartFramedBox(0, kBoxWidth);
  box.AddLine("('Quantile Regression Model. Quantile = ',F12.6)", task.quantile);
  box.AddText(method);
  AddBoxValue(box, "LHS=" + y.name(), "Mean", moments.mean);
  AddBoxValue(box, "", "Standard deviation", deviation);
  box.AddLine("(13X,'Number of observs.   =',I15)", n);
  AddBoxValue(box, "", "Minimum", std::ranges::min(y));
  AddBoxValue(box, "", format::Text("('t=',F7.5,' quantile')", task.quantile), reference_quantile);
  AddBoxValue(box, "", "Maximum", std::ranges::max(y));
  box.AddLine("('Model size   Parameters           =',I15)", rank);

  const VariableOptions& variables = task.options.variables;
  return {
      .box = std::move(box),
      .table = {.dependent = y.name(),
                .layout = {Coefficients("", task.sample.x)},
                .estimates = fit.coefficients,
                .covariance = std::move(covariance)},
      .scalars = {.degfrdm = static_cast<double>(n - rank),
                  .sy = deviation,
                  .ybar = moments.mean,
                  .kreg = rank,
                  .nreg = n,
                  // A minimum that other coefficients reach as well, or that sets a regressor
                  // aside as dependent on the others (KREG tells), is a fit like any other.
                  .exitcode = ExitStatus::Converged,
                  .theta = NamedValue{"THETA", task.quantile}},
      .short_name = "LinearRg",
      .fitted = FittedModel{.record = {.index = variables.rhs, .outcome = variables.lhs.front()}}};
}

}  // namespace rorode
