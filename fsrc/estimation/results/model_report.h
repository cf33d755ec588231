// The end of every estimation: what is shown, and what is kept for later commands.
//
//   ModelReport report = LikelihoodReport(engine, options, sample, fit,
//                                         {.title = "Poisson Regression", .restricted =
//                                         {{logl0}}});
//   report.short_name = "Poisson";
//   report.table.layout.blocks = {Coefficients("", sample.x)};
//   report.fitted = {.record = record, .predictions = CountPredictions(record, sample.x)};
//   ReportAndStore(engine, options, report);
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/report_lines.h"
#include "criteria/fit.h"
#include "estimation/fitted_model.h"
#include "estimation/results/estimates_table.h"
#include "estimation/results/results_box.h"

namespace rorode {

struct NamedValue {
  std::string name;
  double value = 0;
};

struct NamedMatrix {
  std::string name;
  Matrix value;
};

// The reserved scalars, by their names. Those that a model leaves alone become 0.
struct ResultScalars {
  double ssqrd = 0;
  double rsqrd = 0;
  double s = 0;
  double sumsqdev = 0;
  double rho = 0;
  double degfrdm = 0;
  double sy = 0;
  double ybar = 0;
  size_t kreg = 0;
  size_t nreg = 0;
  double logl = 0;
  double f_stat = 0;
  ExitStatus exitcode = ExitStatus::Converged;
  // The twelfth and thirteenth, LMDA and THETA, which take the name that a model gives them.
  std::optional<NamedValue> lmda;
  std::optional<NamedValue> theta;
  std::vector<NamedValue> others;  // Kept among the user's scalars.
};

struct ModelReport {
  ReportLines box;
  ReportLines below_box;  // Whatever else comes before the table.
  EstimatesTable table;
  ResultScalars scalars;

  // B and VARB hold the whole table, or else this many of its first parameters.
  std::optional<size_t> parameters_in_b;
  std::optional<NamedMatrix> third_matrix;  // Takes the place, and the name, of SIGMA.
  std::vector<NamedMatrix> matrices;        // Kept among the user's.

  // What ;Table=name keeps beside the estimates: 8 characters, and up to three statistics.
  std::string short_name;
  std::vector<NamedValue> statistics;
  // For a parameter that is kept under another name than its row's, by its place.
  std::map<size_t, std::string> kept_row_names;

  // What later commands and the project file use of the model. Its parameters, covariance and
  // layout are the table's unless it gives its own.
  std::optional<FittedModel> fitted;
  // Whether ;Test: is answered below the table. Off for a model that has answered it itself.
  bool tests_restrictions = true;
  // For a model that has printed its results in another form, such as equation by equation.
  bool already_shown = false;
};

// The box, the estimates, KREG, NREG, LOGL, EXITCODE and the statistics Log-L and Log-L(0).
ModelReport LikelihoodReport(Engine& engine, const ModelOptions& options,
                             const EstimationSample& sample, const Fit& fit, ModelSummary summary);

// The box, a table of t ratios for the regressors of the sample, the scalars of a regression and
// the statistics Rsqrd and s.d.e(i).
ModelReport RegressionReport(Engine& engine, const ModelOptions& options,
                             const EstimationSample& sample, const RegressionSummary& summary,
                             Vector estimates, SymmetricMatrix covariance);

// The one road of a model's final estimates. Shows the box and the table, serves ;Test:,
// ;Covariance, ;Table= and the export file, and keeps B, VARB, LASTOUTP, LASTBETA, the scalars, the
// parameter labels and the stored model. Fails, and keeps nothing, if an estimate is not finite.
// The line of the box that says the covariance is the sandwich of ;Robust.
void AddRobustNote(std::vector<std::string>& notes, const Fit& fit);

void ReportAndStore(Engine& engine, const ModelOptions& options, const ModelReport& report);

// Only shows the box and the table: for a model that is a step on the way to another.
void PrintResults(Engine& engine, const ModelOptions& options, const ModelReport& report);

// The same for a fit that starts the model asked for (its pooled form, its first stage), which
// keeps nothing, and whose search and results tell nothing of the model: what fails after it
// fails before the model's results.
void PrintStepResults(Engine& engine, const ModelOptions& options, const ModelReport& report);

// For a fit that starts the model asked for and whose results stand until that model's replace
// them (the pooled form of a random-effects model, the homoscedastic form of a selection model):
// shows them and keeps B, VARB, the scalars and the model, but nothing that the command asks to
// keep of its own model (;Keep, ;Table, ;Var, ;Printvc). What fails after it fails before the
// model's results, as after PrintStepResults. B and VARB come from `kept` where the table shows
// other parameters than are kept.
void ShowAndKeepStep(Engine& engine, const ModelOptions& options, const ModelReport& report,
                     const ModelReport* kept = nullptr);

// Shows the box and the table, and serves ;Test:, ;Covariance and ;Table=, but keeps no model:
// for estimates that the user gives.
void ShowWithoutKeeping(Engine& engine, const ModelOptions& options, const ModelReport& report);

// Keeps B, VARB and their labels anew, for a model that shows other parameters than it keeps.
void KeepEstimates(Engine& engine, const ModelOptions& options, const ModelReport& report);

// Shows a table that no model command made, and keeps it as LASTOUTP.
void PublishEstimates(Engine& engine, const EstimatesTable& table);

// For a command that has no table of estimates.
void StoreResultScalars(Engine& engine, const ResultScalars& scalars);
void StoreThirdMatrix(Engine& engine, const NamedMatrix& matrix);

}  // namespace rorode
