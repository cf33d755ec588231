// GROUPED;Lhs=y,z;Rh2=v: the cell y is seen only where z is 1, and the probit is fitted jointly.

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "count_survival/limited/limited_forms.h"
#include "count_survival/limited/limited_model.h"
#include "count_survival/selection/select.h"
#include "criteria/delta_method.h"
#include "criteria/index_likelihood.h"
#include "estimation/bounded_parameters.h"
#include "estimation/gather_sample.h"
#include "estimation/least_squares_fit.h"
#include "estimation/model_setup.h"
#include "estimation/optimize.h"
#include "estimation/results/model_report.h"
#include "likelihoods/selection/selection_densities.h"
#include "linear/start_values.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// The one threshold that marks a row as selected in the sample, the indicator and the predictions:
// z = 0.5 counts as selected, z = 0.0001 does not.
constexpr double kSelectedAbove = 0.0001;
// Notes counts one cell fewer than there are limits, so three limits make two cells.
constexpr size_t kFewestLimits = 3;

// A selected row needs z, the probit's regressors, the cell and x; a row that is not selected may
// lack the last two. Asking for all of them everywhere would drop unselected rows that the probit
// needs.
EstimationSample UsableSample(Engine& engine, const EstimationSample& sample) {
  const Series& z = sample.lhs[1];
  const SeriesList probit = Joined({z}, sample.z);
  const SeriesList both = Joined(Joined(probit, {sample.y()}), sample.x);
  return WithoutMissingIn(engine, sample, [&](size_t i) -> const SeriesList& {
    return z[i] > kSelectedAbove ? both : probit;
  });
}

// An observation that is not selected is put in the first cell, which nothing reads.
Series CellNumbers(const Series& y, const Series& selected) {
  Vector numbers(y.size());
  // Rounding brings a cell number such as 2.9999 to 3. The 1 gives an unselected row a number that
  // belongs to a cell, whatever y holds there.
  for (size_t i = 0; i < y.size(); ++i) numbers[i] = selected[i] == 1 ? std::round(y[i]) : 1;
  return {y.name(), std::move(numbers)};
}

std::string SelectionNote(const EstimationSample& sample) {
  return format::Text("('Sample selection based on ',A8,' =1.')", sample.lhs[1].name());
}

// Where the probit's coefficients begin in the table.
std::string SelectionPartNote(const EstimationSample& sample) {
  return "Coeffs. for selection part begin with " + sample.z[0].name();
}

std::vector<std::string> Notes(const EstimationSample& sample, const Limits& limits) {
  std::vector<std::string> notes =
      CellLines(LimitValues(limits, {}),
                {.width = 8, .decimals = 1, .second_number_width = 5, .most_rows = 10});
  // The headings go in front of the cell lines already made; four limits are announced as 3 cells.
  notes.insert(notes.begin(),
               {SelectionNote(sample), SelectionPartNote(sample),
                format::Text("('Grouped data appear in',I3,' cells:')", limits.size() - 1),
                "Cell  Lower    Upper  Cell   Lower    Upper"});
  return notes;
}

void ListCellMeans(Engine& engine, const ModelOptions& options, const LimitedModel& model) {
  PredictionListing listing = LimitedPredictions(options, model);
  listing.inputs.push_back(options.variables.lhs[1]);
  // The new function captures a copy of the old one before it takes its place in the listing. The
  // selection variable was appended last to the inputs, which is why x.back() reads it; another
  // input added after it would break this test.
  listing.predict = [in_cell = listing.predict](const ListedObservation& observation) {
    if (observation.x.back() > kSelectedAbove) return in_cell(observation);
    return Prediction{.status = Prediction::Status::NotSelected};
  };
  ListPredictedValues(engine, options, listing);
}

// One box, that of the regression of the cells, counts the parameters of both regressions; ;OLS
// shows both in one table.
void ShowStartingRegressions(Engine& engine, const ModelOptions& options,
                             const EstimationSample& first, const LeastSquaresFit& outcome,
                             const EstimationSample& second, const LeastSquaresFit& choice,
                             std::vector<std::string> notes) {
  if (engine.run().IsReplicatePass() || engine.out().is_off()) return;
  RegressionSummary summary =
      RegressionSummary::Of(first, first.x.size() + second.x.size(), outcome.sum_of_squares);
  summary.title = "OLS Estimates for GROUPED DATA with selection model";
  summary.notes = std::move(notes);
  // The two regressions were fitted apart, so their joint covariance is block diagonal, in the
  // order of the coefficients: the cell regression first, the selection equation second.
  ModelReport report = RegressionReport(engine, options, first, summary,
                                        Concatenate(outcome.coefficients, choice.coefficients),
                                        BlockDiagonal(outcome.Covariance(), choice.Covariance()));
  report.table.layout.blocks.push_back(Coefficients("Selection Equation", second.x));
  if (options.output.show_least_squares) return PrintResults(engine, options, report);
  engine.out().WriteResultsPageHeader();
  engine.out().FlushReportLines(report.box);
}

// The regression, the selection equation, and sigma and rho.
ParameterLayout LayoutOf(const EstimationSample& sample) {
  // Both coefficient blocks stand before sigma, so sigma's position is also the number of
  // coefficients in the two equations. The report relies on this when it ends b there.
  return {Coefficients("RHS for Grouped Data Regression Model", sample.x, "B", BlockRole::Index),
          Coefficients("Selection Equation", sample.z, "A", BlockRole::SecondIndex),
          {"", {{"Sigma"}}, BlockRole::Scale},
          {"", {{"Rho", "R12"}}, BlockRole::Correlation}};
}

}  // namespace

void EstimateGroupedSelectionRegression(Engine& engine, const ModelOptions& options) {
  if (options.limits.values.size() < kFewestLimits) Fail(engine, Message::GroupedCellCount);
  const Limits limits = CellLimits(options);
  if (!LimitVariables(limits).empty()) Fail(engine, Message::NamelistNameConflict);
  const EstimationSample sample = UsableSample(engine, GatherSample(engine, options));
  const ParameterLayout layout = LayoutOf(sample);
  CheckModelSize(engine, layout.size());
  const ParameterRange index = layout.range(BlockRole::Index);
  const size_t sigma = layout.range(BlockRole::Scale).first;
  const size_t rho = layout.range(BlockRole::Correlation).first;
  // Made an indicator first, since CellNumbers and the subsample below test for exactly 1.
  const Series selected = IndicatorAbove(sample.lhs[1], kSelectedAbove);
  // The cells cover the whole sample, so that they stay in step with the rows of the likelihood;
  // the subsample below keeps the selected rows for the first regression.
  const LimitedOutcome cells =
      GatherCells(engine, sample, CellNumbers(sample.y(), selected), limits);

  const EstimationSample first =
      sample.WithEquation(cells.y, sample.x).Select(sample.Where([&](size_t i) {
        return selected[i] == 1;
      }));
  const EstimationSample second = sample.WithEquation(selected, sample.z);
  // A failure in either regression ends with the singular covariance status. The choice regression
  // is a linear one, of the 0 or 1 indicator over all usable rows.
  const auto [outcome, choice] = FailingWith(ExitStatus::SingularCovariance, [&] {
    return std::pair{FitLeastSquares(engine, first), FitLeastSquares(engine, second)};
  });
  ShowStartingRegressions(engine, options, first, outcome, second, choice,
                          {SelectionNote(sample), SelectionPartNote(sample)});
  // Neither regression estimates rho, so no value is passed for it.
  const Vector start = PlacedByRole(layout, {{BlockRole::Index, outcome.coefficients},
                                             {BlockRole::SecondIndex, choice.coefficients},
                                             {BlockRole::Scale, {{std::sqrt(outcome.variance)}}}});
  const IndexLikelihood likelihood(sample,
                                   GroupedSelectionDensity(cells, sample.x, selected, sample.z));
  const Fit fit = FitWithinBounds(engine, FitRequest::From(options), sample, likelihood,
                                  ParseParameterRestrictions(engine, options, start),
                                  {.scales = {sigma}, .correlations = {rho}});

  ModelReport report = LikelihoodReport(
      engine, options, sample, fit,
      {.title = "GROUPED data with sample selection", .notes = Notes(sample, limits)});
  report.short_name = "Grouped";
  report.table.layout = layout;
  if (!options.parameters.keep_all) report.parameters_in_b = sigma;
  report.scalars.s = fit.estimates[sigma];
  report.scalars.rho = fit.estimates[rho];
  // Both describe the selected rows, the ones that the first regression used.
  report.scalars.sy = outcome.y_standard_deviation;
  report.scalars.ybar = outcome.y_mean;
  ReportAndStore(engine, options, report);
  // The listing works from a cell regression with b and sigma alone, so the selection coefficients
  // and rho are cut out of the fit. With 3 regressors in x and 2 in z, positions 0 to 2 and 5 of
  // the 7 parameters remain.
  ListCellMeans(
      engine, options,
      {.form = LimitForm::Grouped,
       .limits = limits,
       .fit = Reparameterized(
           fit, [&](VectorView all) { return Concatenate(index.of(all), all.subspan(sigma, 1)); }),
       .layout = LimitedRegressionLayout(sample, {})});
}

}  // namespace rorode
