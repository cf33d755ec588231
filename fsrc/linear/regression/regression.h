// What the stages of REGRESS and 2SLS hand to one another.
#pragma once

#include <string>

#include "estimation/results/model_report.h"
#include "linear/linear_fit.h"

namespace rorode {

// The command, once conflicts between its options are settled, and its data.
struct RegressionTask {
  Engine& engine;
  const ModelOptions& options;
  const EstimationSample& sample;

  VectorView y() const { return sample.y().values(); }
  VectorView weights() const { return sample.weights.values(); }
};

struct Regression {
  LinearFit fit;
  RegressionSummary summary;
  double variance = 0;  // Times fit.inverse_moments, the conventional covariance.
  SymmetricMatrix covariance;
  bool clustered = false;
  double durbin_watson = 2;  // Of fit.residuals times the square roots of their weights.

  bool is_perfect() const { return fit.sum_of_squares == 0; }
};

// With the conventional covariance, and s² = e'e / (n - degrees_used).
Regression Summarize(const RegressionTask& task, LinearFit fit, LeastSquaresKind kind,
                     size_t degrees_used);
// The same for a fit of the sample's y on its x whose residuals are yet to be made: they are made
// in the pass that adds the summary's sums.
Regression SummarizeMakingResiduals(const RegressionTask& task, LinearFit fit,
                                    LeastSquaresKind kind, size_t degrees_used,
                                    const ResidualPass& pass = {});

// The sandwich that the command asks for, if any.
std::optional<RobustChoice> RequestedSandwich(const RegressionTask& task);
// Says in the summary that the covariance is that sandwich.
void NoteSandwich(Regression& regression, const RobustChoice& choice);

// Replaces the conventional covariance by the robust, clustered or two-step one that was asked for.
void CorrectCovariance(const RegressionTask& task, Regression& regression);

// The report, with the stored model.
ModelReport Describe(const RegressionTask& task, const Regression& regression,
                     std::string short_name = "LinearRg");

// Serves ;List, ;Keep and ;Res.
void ListPredictions(const RegressionTask& task, const ModelReport& report);

}  // namespace rorode
