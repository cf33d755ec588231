/*
 * Plots the residuals of a fitted linear regression and tests whether its coefficients hold steady
 * along the sample. The plot uses the coefficients and covariance of the fit, while the stability
 * tests start again from the sample: one pass over the observations, in their order, yields
 * recursive residuals, from which two paths with their bounds are built. Both paths share one
 * structure, so a single loop fills the table and the plotted panels.
 */
#include "statistics/time_series/regression_diagnostics.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/regression_options.h"
#include "common/output.h"
#include "estimation/gather_sample.h"
#include "expressions/sample_summary.h"
#include "numerics/linear_algebra.h"
#include "statistics/plots/scatter_plots.h"
#include "statistics/text_table.h"

namespace rorode {
namespace {

// Parallel lists: values[n] belongs to the data row rows[n], which places it on the time axis.
struct RecursiveResiduals {
  std::vector<size_t> rows;
  Vector values;
};

// Each observation is rotated into the triangular factor of [X y], and what is left of its y is its
// standardized error of prediction. One that raises the rank of X has none.
RecursiveResiduals RecursiveResidualsOf(const EstimationSample& sample) {
  constexpr double kRounding = 1e-11;
  const size_t k = sample.x.size();
  // Row j stays zero until some observation supplies a pivot for column j, and the test for a new
  // pivot relies on that. The last column carries the rotated y.
  Matrix factor(k, k + 1);
  Vector sizes(k);
  RecursiveResiduals residuals;
  for (size_t i = 0; i < sample.size(); ++i) {
    if (!(sample.weight(i) > 0)) continue;
    Vector row =
        std::sqrt(sample.weight(i)) * Concatenate(ObservationOf(sample.x, i), {{sample.y()[i]}});
    // The largest entry met so far sets the scale of a column: at 1000, a remainder up to 1e-8
    // counts as rounding and adds no rank.
    for (size_t j = 0; j < k; ++j) sizes[j] = std::max(sizes[j], std::abs(row[j]));
    bool raises_rank = false;
    // With a constant alone and y of 1 then 3, the first row becomes the factor [1 1]. The second
    // has cosine and sine 0.7071, which leaves 0.7071 * 3 - 0.7071 * 1 = 1.414: the error 2 over
    // sqrt(1 + 1).
    for (size_t j = 0; j < k && !raises_rank; ++j) {
      const bool is_new = factor(j, j) == 0;
      if (is_new && std::abs(row[j]) <= kRounding * sizes[j]) continue;
      // A new pivot gives cosine 0, so the rest of the row moves into the empty row of the factor.
      // Nothing remains to rotate and the loop can stop.
      raises_rank = is_new;
      const double length = std::hypot(factor(j, j), row[j]);
      const double cosine = factor(j, j) / length;
      const double sine = row[j] / length;
      for (size_t m = j; m <= k; ++m) {
        const double above = factor(j, m);
        factor(j, m) = cosine * above + sine * row[m];
        row[m] = cosine * row[m] - sine * above;
      }
    }
    if (raises_rank) continue;
    residuals.rows.push_back(sample.rows[i]);
    residuals.values.push_back(row[k]);
  }
  return residuals;
}

// A path that stays within centre +- critical * spread, 19 times in 20, if the model is stable.
struct StabilityTest {
  std::string name;
  double critical;
  Vector path, centre, spread;

  double Statistic() const {
    double largest = 0;
    for (size_t t = 0; t < path.size(); ++t) {
      largest = std::max(largest, std::abs(path[t] - centre[t]) / spread[t]);
    }
    return largest;
  }

  PlotDescription Plot(const TimeLine& time) const {
    const PlotPen bound{PlotColour::Red, 1, PenPattern::Dash};
    return {.x_axis = time.axis,
            .y_axis = {name},
            .series = {{"", time.times, path},
                       {.x = time.times, .y = centre + critical * spread, .pen = bound},
                       {.x = time.times, .y = centre - critical * spread, .pen = bound}}};
  }
};

// The bounds widen linearly: with 100 residuals the spread runs from 10.2 to 30, so the last bound
// is 0.948 * 30 = 28.44.
StabilityTest Cusum(VectorView w, double deviation) {
  StabilityTest test{"CUSUM", 0.948};
  const auto count = static_cast<double>(w.size());
  double sum = 0;
  for (size_t t = 0; t < w.size(); ++t) {
    test.path.push_back(sum += w[t] / deviation);
    test.centre.push_back(0);
    test.spread.push_back(std::sqrt(count) * (1 + 2 * (t + 1) / count));
  }
  return test;
}

// The critical value is the approximation of Edgerton and Wells (1994).
StabilityTest CusumOfSquares(VectorView w) {
  const auto count = static_cast<double>(w.size());
  // Needs more than two residuals for the roots below; the caller asks for ten, where n is 4 and
  // the critical value about 0.401.
  const double n = count / 2 - 1;
  StabilityTest test{"CUSUM of squares",
                     1.3581015 / std::sqrt(n) - 0.6701218 / n - 0.8858694 / std::pow(n, 1.5)};
  // Dividing by the total makes the path end at 1, where the centre ends too. It must not be zero,
  // which the caller's test for variation rules out.
  const double total = SumOfSquares(w);
  double sum = 0;
  for (size_t t = 0; t < w.size(); ++t) {
    test.path.push_back(sum += w[t] * w[t] / total);
    test.centre.push_back((t + 1) / count);
    test.spread.push_back(1);
  }
  return test;
}

}  // namespace

void PlotRegressionResiduals(Engine& engine, const ModelOptions& options,
                             const EstimationSample& sample, VectorView coefficients,
                             const SymmetricMatrix& covariance, double s) {
  const bool standardized = options.regression->standardize;
  Vector residuals = sample.y().values() - IndexesOf(sample.x, coefficients);
  for (size_t i = 0; standardized && i < sample.size(); ++i) {
    // Where the covariance is s * s times the inverse of X'X, this is the residual's own variance,
    // smaller at points of high leverage: with s = 2 and a form of 1, a residual of 3 becomes 3 /
    // sqrt(3) = 1.73.
    residuals[i] /= std::sqrt(s * s - QuadraticForm(covariance, ObservationOf(sample.x, i)));
  }
  const double band = standardized ? 2 : 2 * s;
  const TimeLine time(engine, sample.rows);
  PlotDescription plot{.title = "Residuals of the Regression of " + sample.y().name(),
                       .footnote = "The lines mark zero and two standard deviations.",
                       .x_axis = time.axis,
                       .y_axis = {.label = standardized ? "Standardized residual" : "Residual",
                                  .marks = {-band, 0, band}},
                       .series = {{"", time.times, std::move(residuals), SeriesStyle::Stems}}};

  const std::string& name = *options.regression->residual_plot;
  if (const std::optional<VariableId> variable = LookupVariable(engine, name)) {
    const Series x = GatherSeries(engine, sample, *variable);
    PlotSeries& points = plot.series.front();
    plot.x_axis = {x.name()};
    points.style = SeriesStyle::Points;
    // Overwrites the times in place, so it relies on one value of x per observation. A missing
    // value becomes kUndefined instead of a position on the axis.
    std::ranges::replace_copy_if(
        x, points.x.begin(), [&](double value) { return engine.data().IsMissingValue(value); },
        kUndefined);
  } else if (!name.empty()) {
    ReportWarning(engine, Message::ResidualPlotUnknownVariable);
  }
  SendLinePlot(engine, options, std::move(plot));
}

void ComputeCusumTests(Engine& engine, const ModelOptions& options,
                       const EstimationSample& sample) {
  constexpr size_t kFewestResiduals = 10;
  const RecursiveResiduals residuals = RecursiveResidualsOf(sample);
  const double deviation = Summarize(residuals.values).standard_deviation;
  // The deviation is judged relative to the size of y, and the test is negated so that NaN also
  // stops here, before anything is divided by it.
  if (residuals.values.size() < kFewestResiduals ||
      !(deviation > 1e-12 * LargestMagnitude(sample.y()))) {
    return engine.out().WriteOutputLine("The CUSUM tests need 10 recursive residuals that vary.");
  }
  const TimeLine time(engine, residuals.rows);
  PlotDescription plot{.title = "Stability of the Regression of " + sample.y().name(),
                       .footnote = "The dashed lines are the bounds of a test at 5%."};
  TextTable table("Test", {"Statistic", "5% critical value", "Stability"});
  for (const StabilityTest& test :
       {Cusum(residuals.values, deviation), CusumOfSquares(residuals.values)}) {
    const double statistic = test.Statistic();
    table.AddRow(test.name, {Figure(statistic), Figure(test.critical),
                             statistic > test.critical ? "rejected" : "not rejected"});
    plot.panels.push_back(test.Plot(time));
  }
  table.Print(engine, "Tests on " + std::to_string(residuals.values.size()) +
                          " recursive least squares residuals");
  SendLinePlot(engine, options, std::move(plot));
}

}  // namespace rorode
