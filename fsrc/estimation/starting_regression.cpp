/*
 * Fits least squares to the sample of a model, shows the results and hands the fit back to the
 * caller. What is shown is built from the fit and does not change it.
 */
#include "estimation/starting_regression.h"

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"

namespace rorode {

LeastSquaresFit FitStartingRegression(Engine& engine, const ModelOptions& options,
                                      const EstimationSample& sample, std::string title,
                                      std::vector<std::string> notes) {
  // A failure inside the fit ends with this exit status.
  LeastSquaresFit fit =
      FailingWith(ExitStatus::SingularCovariance, [&] { return FitLeastSquares(engine, sample); });
  // Replicate passes and silenced output need just the fit, so the work of the report is skipped.
  if (engine.run().IsReplicatePass() || engine.out().is_off()) return fit;

  RegressionSummary summary = RegressionSummary::Of(sample, sample.x.size(), fit.sum_of_squares);
  summary.title = std::move(title);
  summary.notes = std::move(notes);
  const ModelReport report =
      RegressionReport(engine, options, sample, summary, fit.coefficients, fit.Covariance());
  if (options.output.show_least_squares) {
    PrintResults(engine, options, report);
  } else {
    // Without the table of estimates, the box is written by itself under its own page header.
    engine.out().WriteResultsPageHeader();
    engine.out().FlushReportLines(report.box);
  }
  return fit;
}

}  // namespace rorode
