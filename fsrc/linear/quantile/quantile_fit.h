// What QREG and QCREG share: the solver with its failures, and the report.
#pragma once

#include "criteria/estimation_sample.h"
#include "estimation/results/model_report.h"
#include "numerics/regression/regression_quantile.h"
#include "numerics/series.h"

namespace rorode {

struct QuantileTask {
  Engine& engine;
  const ModelOptions& options;
  const EstimationSample& sample;
  double quantile;
};

// Ends the command with message 821 and EXITCODE 1.
[[noreturn]] void FailQuantile(Engine& engine, std::string_view reason);

// The mean, and the variance with the divisor n.
MeanAndVariance MomentsAboutMean(VectorView values);

// The regressors that entered the basis of the fit.
std::vector<VectorView> BasisColumns(const QuantileTask& task, const RegressionQuantile& fit);

// These two end the command if they fail.
RegressionQuantile FitQuantile(const QuantileTask& task, const SeriesList& x, VectorView y);
// (X'BX)^-1 X'MX (X'BX)^-1 for diagonal B and M, over the regressors of the fit's basis.
SymmetricMatrix QuantileSandwich(const QuantileTask& task, const RegressionQuantile& fit,
                                 VectorView bread_weights, VectorView meat_weights);

// The d-th smallest value, for the first d with d/n <= t <= (d + 1)/n; else the smallest.
double ReferenceQuantile(VectorView values, double quantile);

// A line of the results box.
void AddBoxValue(ReportLines& box, std::string_view section, std::string_view label, double value);

// The report as far as the two models agree. Its box is still open.
ModelReport DescribeQuantile(const QuantileTask& task, const RegressionQuantile& fit,
                             SymmetricMatrix covariance, std::string_view method,
                             double reference_quantile);

}  // namespace rorode
