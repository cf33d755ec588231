/*
 * Turns a finished fit into a ModelReport, prints it and leaves its results in the engine for
 * later commands. LikelihoodReport and RegressionReport build the report, box included.
 * ReportAndStore is the full path: it combines the table over imputations where that applies,
 * shows it through Show and stores it through KeepResults. The other entry points take parts of
 * that path, for the steps of an estimator, for tables that are shown but not kept as the model,
 * and for estimates that are stored without printing. They work on shared engine state, namely the
 * scalars, the matrices, the fitted model and told_status, so the order of the calls matters.
 */
#include "estimation/results/model_report.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "common/engine.h"
#include "common/export_file.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/imputation_options.h"
#include "common/output.h"
#include "common/results_tables.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "estimation/linear_restrictions.h"
#include "estimation/replication/last_estimates.h"
#include "estimation/replication/multiple_imputation.h"
#include "matrix/display.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// Two different failures: sizes that disagree are an error of the calling code and throw, while
// values that are not finite come from the estimation and are reported to the user with their own
// exit status.
void RequireFinite(Engine& engine, const EstimatesTable& table) {
  const size_t count = table.estimates.size();
  if (table.names().size() != count || table.covariance.order() != count) {
    throw std::logic_error("a report's names, estimates and covariance differ in size");
  }
  if (AllFinite(table.estimates) && AllFinite(table.covariance.packed())) return;
  Fail(engine, Message::EstimatesNotFinite,
       "The estimates or their covariance could not be computed.", ExitStatus::NotComputable);
}

// A row for each parameter: estimate, standard error, ratio, P value and confidence limits.
Matrix InferenceMatrix(const EstimatesTable& table, double confidence_level) {
  Vector elements;
  for (const Inference& row : Infer(table, confidence_level)) {
    elements.insert(elements.end(), {row.estimate, row.standard_error, row.ratio, row.p_value,
                                     row.lower, row.upper});
  }
  // The elements were added row by row, six to a parameter, in the order of the headings that
  // ExportResults writes.
  return {table.estimates.size(), 6, std::move(elements)};
}

// Does nothing unless an export file is open. A block ends with an empty line, which sets it apart
// from the next.
void ExportResults(Engine& engine, const ModelOptions& options, const EstimatesTable& table,
                   const Matrix& inference) {
  ExportFile& file = engine.table<ExportFile>();
  if (!file.is_open()) return;
  file.WriteLine(options.output.title.value_or("Last Model Estimation Results"));
  file.WriteLine("Variable,Coeff.  ,Std.Err.,t-ratio ,P-value ,LowerCIL,UpperCIL");
  const std::vector<std::string> names = table.names();
  for (size_t i = 0; i < names.size(); ++i) {
    file.WriteLine(format::Text("(A8,6(',',G14.6))", RowLabel(engine, names[i]), inference.row(i)));
  }
  file.WriteLine("");
}

void KeepLastOutput(Engine& engine, const ModelOptions& options, const EstimatesTable& table) {
  const Matrix inference = InferenceMatrix(table, options.settings.confidence_level);
  if (!engine.run().IsReplicatePass()) ExportResults(engine, options, table, inference);
  // A user whose own matrices fill the table is told so only if these were asked for.
  const MatrixTable& matrices = engine.matrices();
  // LASTBETA is stored after LASTOUTP, so finding it is taken to mean that both have their places
  // and will be replaced. Otherwise two free places are needed, and twice the size of the larger
  // matrix.
  const bool has_room =
      matrices.Find("LASTBETA") || (matrices.size() + 2 <= MatrixTable::kCapacity &&
                                    2 * inference.size() <= matrices.free_elements());
  if (!has_room && !options.output.as_matrix) return;
  // If LASTOUTP cannot be stored, LASTBETA is not tried, and the message below is not written.
  const bool stored = StoreNamedMatrix(engine, "LASTOUTP", inference) &&
                      StoreNamedMatrix(engine, "LASTBETA", Matrix::Column(table.estimates));
  if (stored && options.output.as_matrix) {
    engine.out().WriteOutputLine("Estimation results are matrix LASTOUTP in current project.");
  }
}

// Keeps the table under the given name for MAKETABLE. An empty name is reported and nothing is
// kept; a name that SpellName does not accept falls back on its short form.
void KeepTable(Engine& engine, std::string_view name, const ModelReport& report) {
  if (name.empty()) {
    ReportNumberedMessage(engine, Message::BadTableName,
                          "Error in ;TABLE = MODELNAME.  Check syntax.");
    return;
  }
  ResultsTable kept{SpellName(engine, name).value_or(ShortName(name)), report.short_name};
  for (const NamedValue& statistic : report.statistics) {
    kept.statistics.push_back({statistic.name, statistic.value});
  }
  std::vector<std::string> names = report.table.names();
  // Replaces the table's own names at the given places, which must lie within the table. It comes
  // before the loop that turns names into row labels.
  for (const auto& [place, row_name] : report.kept_row_names) names[place] = row_name;
  // The rows hold standard errors, not variances; MAKETABLE shows a parameter with an error of 0
  // as fixed.
  const Vector errors = SquareRoots(Diagonal(report.table.covariance));
  for (size_t i = 0; i < std::min(names.size(), kMaxParameters); ++i) {
    kept.rows.push_back({RowLabel(engine, names[i]), report.table.estimates[i], errors[i]});
  }
  engine.table<ResultsTableStore>().KeepResultsTable(std::move(kept));
}

void KeepModel(Engine& engine, const ModelReport& report) {
  // A report without a fitted model clears the stored one, so that an earlier model does not stay
  // behind these results.
  if (!report.fitted) return ClearFittedModel(engine);
  FittedModel model = *report.fitted;
  // An estimator may leave the parameters empty, and the table's then serve. This comes before the
  // layout, which is cut to the number of parameters.
  if (model.parameters.empty()) {
    model.parameters = report.table.estimates;
    model.covariance = report.table.covariance;
  }
  if (model.layout.blocks.empty()) {
    model.layout = Leading(report.table.layout, model.parameters.size());
  }
  // The rows of a panel model's groups are those of the sample that it was fitted to.
  ModelRecord& record = model.record;
  // Filled here unless the estimator has set the rows itself, and while the engine still has the
  // sample of the fit.
  if (record.GroupsOver(engine.sample().size()) && record.group_rows.empty()) {
    record.group_rows = RunsOf(engine.sample());
  }
  // An estimator that has not made the predictions itself leaves them to its family's recipe.
  if (model.predictions.empty()) RebuildPredictions(engine, model);
  // Last, when parameters, layout, group rows and predictions are in place; the model is moved
  // from and must not be used after this.
  StoreFittedModel(engine, std::move(model));
}

// Keeps infinite and undefined results out of the scalars, at the price that a stored 0 can also
// mean a value that could not be computed.
double FiniteOrZero(double value) { return std::isfinite(value) ? value : 0; }

// The slot keeps its last name when it is not used; but not one that the other slot is to take.
void SetModelScalar(ScalarTable& table, ScalarId slot, std::string_view first_name,
                    const std::optional<NamedValue>& own, const std::optional<NamedValue>& other) {
  table[slot] = own ? FiniteOrZero(own->value) : 0;
  if (own) {
    // A scalar of the name that an earlier model or the user left would stand behind the slot,
    // and take its value from it in a project file: the model's result replaces it, as it would
    // replace it by that name.
    for (const ScalarId id : std::vector(table.ids().begin(), table.ids().end())) {
      // The loop runs over a copy of the ids, because Remove changes the table. Reserved scalars,
      // the slot itself among them, are passed over.
      if (!ScalarTable::IsReserved(id) && table.name(id) == own->name) table.Remove(id);
    }
    table.Rename(slot, own->name);
  } else if (other && other->name == table.name(slot)) {
    // Suppose an earlier model named this slot SIGMA, and the new model has no value for it but
    // calls the other slot SIGMA. This slot then goes back to its first name, so that the two do
    // not share one.
    table.Rename(slot, first_name);
  }
}

// ;Var=list names the parameters that VARB covers; all of them when it is empty.
void KeepParameters(Engine& engine, const ModelReport& report,
                    const std::vector<size_t>& kept_covariances) {
  const EstimatesTable& table = report.table;
  // The report may hold more parameters than B should show; the first ones are then kept, with the
  // matching leading block of the covariance and their labels.
  const size_t count = report.parameters_in_b.value_or(table.estimates.size());
  SaveEstimationResults(engine, VectorView(table.estimates).first(count),
                        SubMatrix(table.covariance, 0, count), kept_covariances);
  std::vector<std::string> labels = table.labels();
  labels.resize(std::min(count, kMaxParameters));
  engine.label_lists().set_parameter_labels(std::move(labels));
}

// B and VARB from `kept`, the rest from `report`.
void KeepResults(Engine& engine, const ModelReport& report, const ModelReport& kept,
                 const std::vector<size_t>& kept_covariances) {
  KeepParameters(engine, kept, kept_covariances);
  StoreResultScalars(engine, report.scalars);
  KeepModel(engine, report);
  if (report.third_matrix) StoreThirdMatrix(engine, *report.third_matrix);
  for (const NamedMatrix& matrix : report.matrices) {
    StoreNamedMatrix(engine, matrix.name, matrix.value);
  }
  // Taken from `report`, even when B and VARB came from `kept`.
  engine.table<LastEstimates>().table = report.table;
}

// The box, the table, the tests of ;Test: and the covariance of ;Covariance.
void Show(Engine& engine, const ModelOptions& options, const ModelReport& report) {
  const EstimatesTable& table = report.table;
  // PrintResults makes the finite check itself, so a report that was already shown still needs the
  // check alone.
  report.already_shown ? RequireFinite(engine, table) : PrintResults(engine, options, report);
  // Needs both the report's consent and a ;Test specification; nothing is printed when impose_test
  // is set.
  if (report.tests_restrictions && options.parameters.test && !options.parameters.impose_test) {
    PrintRestrictionTests(engine, *options.parameters.test, table.names(), table.estimates,
                          table.covariance);
  }
  if (options.output.print_covariance) {
    DisplayChoiceCrossTabulation(engine, table.covariance.ToFull(), "Cov.[b^]",
                                 {table.names(), table.names()});
  }
}

// Show comes first because it checks the estimates before anything is stored. It also uses the
// options as given, while the later steps replace the results of the model before.
void ShowAndKeep(Engine& engine, const ModelOptions& options, const ModelReport& report) {
  Show(engine, options, report);
  KeepResults(engine, report, report, options.parameters.kept_covariances);
  if (options.output.table) KeepTable(engine, *options.output.table, report);
  KeepLastOutput(engine, options, report.table);
}

}  // namespace

// The fit decides the number of parameters, the log-likelihood and the LM statistic, whatever the
// caller's summary held; the sample is filled in if it has no observations. The table's layout is
// not set here: the caller has to add it, since RequireFinite wants a name for each estimate.
ModelReport LikelihoodReport(Engine& engine, const ModelOptions& options,
                             const EstimationSample& sample, const Fit& fit, ModelSummary summary) {
  if (summary.sample.observations == 0) summary.sample = SampleSummary::Of(sample);
  summary.parameters = fit.free_count;
  summary.log_likelihood = fit.log_likelihood;
  summary.lm_statistic = fit.lm_statistic;
  // A fit marked as two-step requires that the options name the two-step variable, which is read
  // without a check.
  if (fit.two_step) summary.two_step_variable = *options.covariance.two_step;
  if (options.parameters.constraints) {
    // The estimates that are not free count as constrained: 8 estimates with 6 free give 2. The
    // minimum keeps the unsigned subtraction from wrapping round when the free count is the
    // larger, and the result is then 0.
    summary.linear_constraints =
        fit.estimates.size() - std::min(fit.free_count, fit.estimates.size());
  }
  // The box needs the finished summary, so the assignments above come first. The previous model's
  // scalars are still in place at this point, for the test against it.
  ModelReport report{.box = ModelResultsBox(engine, options, summary),
                     .table = {.dependent = summary.sample.dependent,
                               .estimates = fit.estimates,
                               .covariance = fit.covariance,
                               .clusters = fit.clusters},
                     .scalars = {.kreg = summary.parameters,
                                 .nreg = summary.sample.observations,
                                 .logl = fit.log_likelihood,
                                 .exitcode = fit.exit},
                     .statistics = {{"Log-L", fit.log_likelihood}}};
  // Kept for MAKETABLE even where the box leaves out the likelihood-ratio test.
  if (summary.restricted) {
    report.statistics.push_back({"Log-L(0)", summary.restricted->log_likelihood});
  }
  if (fit.lm_statistic) report.scalars.others.push_back({"LMSTAT", *fit.lm_statistic});
  return report;
}

// The estimates must follow the order of the sample's regressors, which name the table's rows.
// Giving the observations marks the model as linear, so that its ratios can be shown as t.
ModelReport RegressionReport(Engine& engine, const ModelOptions& options,
                             const EstimationSample& sample, const RegressionSummary& summary,
                             Vector estimates, SymmetricMatrix covariance) {
  ModelReport report{.box = RegressionResultsBox(engine, options, summary),
                     .table = {.dependent = summary.sample.dependent,
                               .layout = {Coefficients("", sample.x)},
                               .estimates = std::move(estimates),
                               .covariance = std::move(covariance),
                               .linear_observations = summary.sample.observations},
                     .scalars = {.ssqrd = summary.s * summary.s,
                                 .rsqrd = summary.r_squared,
                                 .s = summary.s,
                                 .sumsqdev = summary.sum_of_squares,
                                 .degfrdm = static_cast<double>(summary.residual_degrees()),
                                 .sy = summary.standard_deviation,
                                 .ybar = summary.mean,
                                 .kreg = summary.parameters,
                                 .nreg = sample.size(),
                                 .logl = summary.log_likelihood,
                                 .f_stat = summary.model_test().value_or(FTest{}).statistic},
                     .statistics = {{"Rsqrd", summary.r_squared}, {"s.d.e(i)", summary.s}}};
  // Without this the table would count observations less its own parameters. With 100 observations
  // and 5 coefficients under 2 restrictions that is 95, although only 3 coefficients are free and
  // 97 degrees remain.
  if (summary.restrictions) report.table.residual_degrees = summary.residual_degrees();
  if (summary.reset) {
    report.table.footnotes.push_back(
        "RESET = test of c1=c2=c3=0 in regression of e(i) on [bx^2,bx^3,bx^4,1]");
  }
  return report;
}

// The check stands before the early return, so a replicate pass that prints nothing still stops at
// estimates that are not finite.
void PrintResults(Engine& engine, const ModelOptions& options, const ModelReport& report) {
  RequireFinite(engine, report.table);
  if (engine.run().IsReplicatePass()) return;
  engine.out().WriteResultsPageHeader();
  engine.out().FlushReportLines(report.box);
  engine.out().FlushReportLines(report.below_box);
  PrintEstimatesTable(engine, options, report.table);
}

// Clears told_status afterwards, so that a step leaves no status of its own to the steps that
// follow.
void PrintStepResults(Engine& engine, const ModelOptions& options, const ModelReport& report) {
  PrintResults(engine, options, report);
  engine.run().told_status.reset();
}

void ReportAndStore(Engine& engine, const ModelOptions& options, const ModelReport& report) {
  MultipleImputation* const imputation = MultipleImputation::Current(engine);
  // Without an imputation under way, or without a label to combine under, the report goes through
  // as it is. While one is under way, options.imputation must be set.
  if (!imputation || !options.imputation->label) return ShowAndKeep(engine, options, report);

  // Checked before the table is added to the running totals, so that a failed pass does not enter
  // the combination.
  RequireFinite(engine, report.table);
  ModelReport combined = report;
  // When the call returns no combined table, this pass's own table is used. The box and the
  // scalars remain those of the pass in either case.
  combined.table =
      imputation->AccumulateReplicateEstimates(*options.imputation->label, report.table)
          .value_or(report.table);
  // The model's parameters begin with the table's, and may go on with those of a held equation,
  // whose block of the covariance stands apart.
  const Vector& estimates = report.table.estimates;
  FittedModel* const fitted = combined.fitted ? &*combined.fitted : nullptr;
  // Compared with the estimates of this pass, not the combined ones, because the fitted model
  // still holds the former. A fitted model with no parameters needs nothing here: KeepModel fills
  // it from the combined table.
  if (fitted && fitted->parameters == estimates) {
    fitted->parameters = combined.table.estimates;
    fitted->covariance = combined.table.covariance;
  } else if (fitted && fitted->parameters.size() > estimates.size() &&
             fitted->covariance.order() == fitted->parameters.size() &&
             std::equal(estimates.begin(), estimates.end(), fitted->parameters.begin())) {
    // With 5 parameters in the table and 7 in the model, the first 5 and their block of the
    // covariance are replaced, and the last 2 stay as they are.
    std::ranges::copy(combined.table.estimates, fitted->parameters.begin());
    SetBlock(fitted->covariance, 0, combined.table.covariance);
  }
  ShowAndKeep(engine, options, combined);
}

void ShowAndKeepStep(Engine& engine, const ModelOptions& options, const ModelReport& report,
                     const ModelReport* kept) {
  PrintResults(engine, options, report);
  // `kept`, if given, supplies B and VARB in place of the report. The empty list lets VARB cover
  // all the parameters.
  KeepResults(engine, report, kept ? *kept : report, {});
  // StoreResultScalars has just set told_status to this step's exit code, so the reset must follow
  // KeepResults.
  engine.run().told_status.reset();
}

// Leaves B, the scalars and the fitted model as they were. The ;Table request is still met, but
// not on a replicate pass.
void ShowWithoutKeeping(Engine& engine, const ModelOptions& options, const ModelReport& report) {
  Show(engine, options, report);
  if (options.output.table && !engine.run().IsReplicatePass()) {
    KeepTable(engine, *options.output.table, report);
  }
}

// The counterpart without printing: B, VARB and the parameter labels change, and the scalars and
// the fitted model do not.
void KeepEstimates(Engine& engine, const ModelOptions& options, const ModelReport& report) {
  KeepParameters(engine, report, options.parameters.kept_covariances);
}

// For a table that comes without a model's options, so the default settings give the confidence
// level. It updates the export file and the LAST matrices, but not B and VARB.
void PublishEstimates(Engine& engine, const EstimatesTable& table) {
  ModelOptions options;
  options.settings = engine.table<DefaultSettings>().values;
  PrintEstimatesTable(engine, options, table);
  KeepLastOutput(engine, options, table);
}

// Writes each reserved slot listed here, whether or not the model has a value for it, so that none
// of them keeps the result of an earlier model.
void StoreResultScalars(Engine& engine, const ResultScalars& scalars) {
  const std::pair<ScalarId, double> reserved[] = {
      {scalar::kSsqrd, scalars.ssqrd}, {scalar::kRsqrd, scalars.rsqrd},
      {scalar::kS, scalars.s},         {scalar::kSumsqdev, scalars.sumsqdev},
      {scalar::kRho, scalars.rho},     {scalar::kDegfrdm, scalars.degfrdm},
      {scalar::kSy, scalars.sy},       {scalar::kYbar, scalars.ybar},
      {scalar::kKreg, scalars.kreg},   {scalar::kNreg, scalars.nreg},
      {scalar::kLogl, scalars.logl},   {scalar::kExitCode, static_cast<int>(scalars.exitcode)},
      {scalar::kFStat, scalars.f_stat}};
  ScalarTable& table = engine.scalars();
  for (const auto& [id, value] : reserved) table[id] = FiniteOrZero(value);
  engine.run().told_status = scalars.exitcode;
  // Each of the two calls is also given the other slot's value, which lets SetModelScalar give up
  // a name that the other slot is taking.
  SetModelScalar(table, scalar::kLmda, "LMDA", scalars.lmda, scalars.theta);
  SetModelScalar(table, scalar::kTheta, "THETA", scalars.theta, scalars.lmda);
  for (const NamedValue& other : scalars.others) {
    table.SetResultScalar(other.name, FiniteOrZero(other.value));
  }
}

void StoreThirdMatrix(Engine& engine, const NamedMatrix& matrix) {
  MatrixTable& matrices = engine.matrices();
  // The reserved matrix comes first, so a user's matrix of its new name would be hidden, and then
  // show again when the next model renames it: the model's result takes its place, with a word.
  for (const MatrixId id : std::vector(matrices.ids().begin(), matrices.ids().end())) {
    // Matrices that cannot be deleted, the reserved ones, are passed over even when the name is
    // the same. The loop runs over a copy of the ids, as Remove changes the table.
    if (!matrices.IsDeletable(id) || matrices.name(id) != matrix.name) continue;
    matrices.Remove(id);
    ReportWarning(engine, Message::ResultsMatrixReplaced,
                  "Matrix " + matrix.name + " now holds this model's results; yours is replaced.");
  }
  // Follows the removal above, so that two matrices do not bear the name at once.
  matrices.Rename(matrix_id::kThirdResult, matrix.name);
  matrices.Replace(matrix_id::kThirdResult, matrix.value);
}

void AddRobustNote(std::vector<std::string>& notes, const Fit& fit) {
  if (fit.robust) notes.push_back("Robust VC=<H>G<H> used for estimates.");
}

}  // namespace rorode
