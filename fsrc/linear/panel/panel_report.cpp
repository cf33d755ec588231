/*
 * Carries a finished panel fit through to the listing: it fills the estimates table, imposes
 * restrictions, reports and stores the model, and lists predictions. An estimator calls
 * SetEstimates first, because the later steps read the names, the covariance and the stored term
 * list that it sets. Concluding comes next and may change the estimates, so predictions are made
 * from the vector it returns and not from the one the estimator began with.
 */
#include "linear/panel/panel_report.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "estimation/linear_restrictions.h"
#include "estimation/optimize.h"
#include "estimation/results/predictions.h"

namespace rorode {
namespace {

// Replaces the estimates and their covariance in the table and leaves the scalars and the box as
// they were. The restrictions are read against the names in the table, so that has to be filled
// already.
void Impose(const PanelTask& task, ModelReport& report) {
  EstimatesTable& table = report.table;
  const LinearRestrictions restrictions =
      ParseRestrictions(task.engine, *task.options.parameters.test, table.names());
  RestrictedEstimates restricted =
      ImposeRestrictions(task.engine, restrictions, table.estimates, table.covariance);
  // Keeps at least one degree of freedom: 100 rows and 5 estimates give 95, while 4 rows and 6
  // estimates give 1 instead of wrapping below zero.
  const size_t degrees =
      task.panel.size() - std::min(task.panel.size() - 1, table.estimates.size());
  report.below_box.AddText("Linearly Restricted Regression");
  // Turns the Wald statistic into an F by dividing by the number of restrictions: 6.0 with two of
  // them gives 3.0.
  report.below_box.AddText(ConstraintLine(
      {restricted.wald.statistic / restrictions.size(), restrictions.size(), degrees}));
  table.estimates = std::move(restricted.estimates);
  table.covariance = std::move(restricted.covariance);
}

}  // namespace

RegressionSummary SummarizePanelFit(const Panel& panel, const GroupMoments& moments,
                                    size_t parameters, double sum_of_squares) {
  // Held as a double so that the subtractions below cannot wrap. The rows must still exceed the
  // parameters for s to be finite.
  const double n = panel.size();
  RegressionSummary summary;
  summary.sample = {panel.sample.y().name(), panel.sample.weights.name(), panel.size()};
  summary.parameters = parameters;
  summary.mean = moments.between.means.back();
  summary.standard_deviation = std::sqrt(moments.total_squares() / (n - 1));
  summary.sum_of_squares = sum_of_squares;
  summary.s = std::sqrt(sum_of_squares / (n - parameters));
  // A sum of squares of 20 against a total of 80 gives 0.75. A fit worse than the mean of y gives
  // a negative value.
  summary.r_squared = 1 - sum_of_squares / moments.total_squares();
  summary.log_likelihood = NormalLogLikelihood(sum_of_squares, n);
  return summary;
}

TermList TermsFor(const PanelTask& task, VectorView coefficients) {
  TermList terms = task.options.variables.rhs;
  if (coefficients.size() > terms.size()) terms.emplace_back(VariableId::One);
  return terms;
}

void SetEstimates(const PanelTask& task, ModelReport& report, Vector b,
                  SymmetricMatrix covariance) {
  // Has to come before b is moved into the table, as the size of b decides whether ONE joins the
  // terms.
  const TermList terms = TermsFor(task, b);
  report.table.dependent = task.panel.sample.y().name();
  report.table.layout.blocks = {
      Coefficients("", TermNames(task.engine.data(), terms), "B", BlockRole::Index)};
  report.table.estimates = std::move(b);
  report.table.covariance = std::move(covariance);
  report.fitted =
      FittedModel{.record = {.index = terms, .outcome = task.options.variables.lhs.front()}};
  report.scalars.others.push_back({"NGROUP", static_cast<double>(task.panel.groups().size())});
}

// The row holds the covariances and the variance, so the variance is scaled twice, by the square
// of the factor in all. With a factor of 2, a covariance of 0.5 becomes 1 and a variance of 3
// becomes 12. Call it once per fit, since a second call would scale again.
void RestoreConstant(const Panel& panel, Vector& b, SymmetricMatrix& covariance) {
  b.back() *= panel.level_factor();
  Scale(covariance.lower_row(b.size() - 1), panel.level_factor());
  covariance.packed().back() *= panel.level_factor();
}

// Only the printed degrees are capped; the probability still comes from the true ones.
std::string ConstraintLine(const FTest& test) {
  constexpr size_t kMostDegreesShown = 32'767;
  return format::Text("('F[',I2,',',I6,'] for constraint =',F10.4,', P =',F6.4)",
                      test.numerator_degrees, std::min(test.denominator_degrees, kMostDegreesShown),
                      test.statistic, test.p_value());
}

// Restrictions are imposed before the report, so the printed table and the stored model both hold
// the restricted estimates.
Vector ConcludePanelModel(const PanelTask& task, ModelReport& report) {
  if (task.options.parameters.test && task.options.parameters.impose_test) Impose(task, report);
  ReportAndStore(task.engine, task.options, report);
  return report.table.estimates;
}

void ConcludeAndPredict(const PanelTask& task, ModelReport report) {
  Vector b = ConcludePanelModel(task, report);
  ListLinearPredictions(task, report, std::move(b));
}

void ListLinearPredictions(const PanelTask& task, const ModelReport& report, Vector b) {
  if (!WantsPredictions(task.engine, task.options)) return;
  const TermList& terms = report.fitted->record.index;
  // Fits b to the stored terms, and the covariance is cut to the same size below, so estimates
  // beyond the linear index take no part.
  b.resize(terms.size());
  ListPredictedValues(task.engine, task.options,
                      LinearPredictions(task.options.variables.lhs.front(), terms, b,
                                        SubMatrix(report.table.covariance, 0, b.size()),
                                        report.scalars.s, task.panel.size()));
}

void ListPanelPredictions(const PanelTask& task, VectorView b, VectorView effects,
                          VectorView residuals) {
  const RowList& rows = task.panel.sample.rows;
  // Maps a data row back to its place in the sample. Rows 2, 5 and 6 give seven entries, where
  // entry 5 holds 1 and entry 3 holds nothing. The sample must have at least one row.
  std::vector<std::optional<size_t>> observation_in(std::ranges::max(rows) + 1);
  for (size_t i = 0; i < rows.size(); ++i) observation_in[rows[i]] = i;

  const auto predict = [&](const ListedObservation& listed) {
    const std::optional<size_t> i =
        listed.row < observation_in.size() ? observation_in[listed.row] : std::nullopt;
    // A row outside the sample has no residual or effect to look up, so it is listed as missing.
    // Rows past the last one used are caught by the size test above.
    if (!i) return Prediction{.status = Prediction::Status::MissingData};
    // The inputs are the command's regressors in their order, so b must follow that order too.
    const double index = Dot(listed.x, b);
    const double effect = effects.empty() ? 0 : effects[*i];
    Prediction prediction{.predicted = index + effect, .fourth = index, .fifth = effect};
    if (!residuals.empty()) prediction.third = residuals[*i];
    return prediction;
  };
  ListPredictedValues(task.engine, task.options,
                      {.dependent = task.options.variables.lhs.front(),
                       .inputs = task.options.variables.rhs,
                       .predict = predict,
                       .last_headings = "   x(i)b       Effect"});
}

Vector ForObservations(const GroupLayout& groups, VectorView values) {
  Vector column;
  column.reserve(groups.observation_count());
  // Growing the column to the end of each group fills in that group's value. Groups of 2 and 3
  // rows with values 5 and 7 give 5, 5, 7, 7, 7. This relies on groups that lie one after another.
  for (size_t g = 0; g < groups.size(); ++g) column.resize(groups[g].end, values[g]);
  return column;
}

void FailCollinear(Engine& engine) {
  Fail(engine, Message::RegressorsCollinear, ExitStatus::SingularCovariance);
}

void FailPerfectFit(Engine& engine, std::string_view regression) {
  engine.out().WriteOutputLine(regression);
  Fail(engine, Message::PerfectFit);
}

}  // namespace rorode
