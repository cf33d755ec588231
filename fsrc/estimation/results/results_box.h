// The boxes of summary statistics that stand above a table of estimates.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/report_lines.h"
#include "criteria/estimation_sample.h"
#include "estimation/results/test_result.h"
#include "numerics/parallel.h"

namespace rorode {

class Engine;
struct ModelOptions;

// What a box says of the data.
struct SampleSummary {
  std::string dependent;
  std::string weights;  // Empty when the sample is not weighted.
  size_t observations = 0;

  static SampleSummary Of(const EstimationSample& sample);
};

// ---- Likelihood and criterion models.

// The model that the likelihood-ratio test and the pseudo R-squared compare with.
struct RestrictedModel {
  double log_likelihood = 0;
  size_t parameters = 1;
};

struct ModelSummary {
  std::string title;
  std::optional<RestrictedModel> restricted;
  std::vector<std::string> notes;  // Further lines of up to 43 characters, inside the frame.
  bool lacks_constant = false;     // There is then no pseudo R-squared.
  bool is_criterion = false;       // The value is not a log-likelihood.
  bool is_preliminary = false;     // A fit on the way to another: not tested against the last.

  // LikelihoodReport fills in the rest.
  SampleSummary sample;
  size_t parameters = 0;  // The free ones.
  double log_likelihood = 0;
  std::optional<double> lm_statistic;
  size_t linear_constraints = 0;
  std::string two_step_variable;
};

// Also keeps the scalars MODELAIC and MODELBIC.
ReportLines ModelResultsBox(Engine& engine, const ModelOptions& options, const ModelSummary& model);

// ---- Least squares.

enum class LeastSquaresKind {
  Ordinary,
  TwoStage,
  Generalized,
  InstrumentalGls,
  Nonlinear,
  TwoStep,
  LimitedInformation,
};

// The two sums of Durbin and Watson's statistic, of the residuals times the square roots of their
// weights, added in a fixed order of blocks of rows.
struct DurbinWatsonSums {
  double changes = 0;
  double squares = 0;

  static DurbinWatsonSums Of(VectorView residuals, VectorView weights = {});
  // 2 if the residuals are all zero.
  double Statistic() const { return squares > 0 ? changes / squares : 2; }
};

// What the pass that makes the residuals of a fit has besides the fit. It calls also(rows,
// residuals) for each piece of the rows, on the thread that has just made their residuals and added
// them to the sums, which may write over them.
struct ResidualPass {
  std::optional<double> y_sum;  // As BlockwiseSum adds it, where a pass before took it.
  std::function<void(Block rows, std::span<double> residuals)> also;
  // False where nothing reads the residuals after their sums: each piece is then made in the
  // cache, and none is written to memory.
  bool keep = true;
  // The place among the regressors of a column that holds 1 in every row, which is not read.
  std::optional<size_t> ones;
};

struct RegressionSummary {
  struct SmallestRoot {
    double root = 1;
    size_t overidentifying_instruments = 0;
  };

  // The summary of a fit to the sample whose residuals have this weighted sum of squares.
  static RegressionSummary Of(const EstimationSample& sample, size_t parameters,
                              double sum_of_squares);
  // The same, with the Durbin-Watson statistic of the residuals times the square roots of their
  // weights, from one pass over the sample.
  static std::pair<RegressionSummary, double> WithDurbinWatson(const EstimationSample& sample,
                                                               size_t parameters,
                                                               double sum_of_squares,
                                                               VectorView residuals);
  // The same for the fit with these coefficients, whose residuals y - Xb are made in the pass that
  // adds the sums.
  struct WithResiduals;
  static WithResiduals MakingResiduals(const EstimationSample& sample, size_t parameters,
                                       double sum_of_squares, VectorView coefficients,
                                       const ResidualPass& pass = {});

  std::string title;
  LeastSquaresKind kind = LeastSquaresKind::Ordinary;
  std::string method;              // If given, the line that stands for the name of the kind.
  std::vector<std::string> notes;  // Further lines of up to 50 characters, inside the frame.

  SampleSummary sample;
  size_t parameters = 0;
  bool has_constant = true;
  double mean = 0;
  double standard_deviation = 0;
  double sum_of_squares = 0;
  double s = 0;
  double r_squared = 0;
  double log_likelihood = 0;
  bool shows_likelihood = true;  // Off if it is not that of independent normal residuals.
  bool is_preliminary = false;   // A fit on the way to another: not tested against the last.

  std::optional<double> durbin_watson;
  bool white_covariance = false;
  size_t newey_west_lags = 0;
  bool two_step_covariance = false;
  std::optional<ChiSquaredTest> breusch_pagan;
  std::optional<ChiSquaredTest> reset;
  std::optional<FTest> restrictions;  // Of the restrictions that the fit obeys.
  std::optional<FTest> hypothesis;    // Of restrictions that it does not obey.
  std::optional<SmallestRoot> liml;

  // Observations less parameters, plus the restrictions imposed.
  size_t residual_degrees() const;
  // That all slopes are zero. Nothing unless there are slopes and 0 <= R-squared < 1.
  std::optional<FTest> model_test() const;
};

struct RegressionSummary::WithResiduals {
  RegressionSummary summary;
  double durbin_watson = 2;
  UnsetVector residuals;
};

// -n/2 (1 + ln 2 pi + ln(e'e/n)), or 0 for a perfect fit.
double NormalLogLikelihood(double sum_of_squares, double observations);

// A frame of 54 columns; but plain least squares get an open table with the analysis of variance.
ReportLines RegressionResultsBox(Engine& engine, const ModelOptions& options,
                                 const RegressionSummary& regression);

}  // namespace rorode
