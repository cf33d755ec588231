// The inverse Gaussian form of SURVIVAL: its listing of durations, its percentiles at the means of
// the data and its plots.

#include "count_survival/counts/loglinear_steps.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/engine.h"
#include "common/model_options.h"
#include "common/options/survival_options.h"
#include "common/output.h"
#include "common/plot_description.h"
#include "estimation/gather_sample.h"
#include "estimation/results/predictions.h"
#include "likelihoods/survival/survival_laws.h"
#include "numerics/linear_algebra.h"

namespace rorode::loglinear {

// Turns the estimates into a survival law for each observation, and into one more at the means of
// the data. The loop over the sample lists the laws if asked, and gathers the expected durations,
// the integrated hazards and the range of the durations. The two series are then stored where the
// options name variables for them. The percentiles are written on each call, while the plots need
// their own option and take their time step from the range that the loop found.
void ListAndPlotSurvival(Engine& engine, const ModelOptions& options, const Problem& problem,
                         const Fit& working) {
  const EstimationSample& sample = problem.sample;
  const ParameterLayout layout = problem.layout();
  // The search's own estimates are needed here, because law_of takes exp(x'b) as a rate; the table
  // may show -b.
  const VectorView b = working.estimates;
  const VectorView beta = layout.range(BlockRole::Index).of(b);
  const VectorView gamma =
      layout.has(BlockRole::Variance) ? layout.range(BlockRole::Variance).of(b) : VectorView();
  const double p = b[layout.range(BlockRole::Shape).first];
  const auto law_of = [&](const Vector& x, const Vector& z) {
    // The bounds keep lambda between about 2e-9 and 4.9e8, so that it neither overflows nor
    // reaches 0 as the divisor of the expected duration.
    const double index = std::clamp(Dot(x, beta), -20.0, 20.0);
    // An index of 0 leaves p as estimated; the bounds let z scale it by at most about 22026 either
    // way.
    const double zg = std::clamp(Dot(z, gamma), -10.0, 10.0);
    return SurvivalLaw{
        .form = SurvivalForm::InverseGaussian, .lambda = std::exp(index), .p = p * std::exp(zg)};
  };
  Output& out = engine.out();
  const std::string rule = "+------+---------+------------+-------------+-------------+";
  if (options.predictions.list) {
    out.WriteOutputLine("Listing of actual and expected durations");
    out.WriteOutputLine(rule);
    out.WriteOutputLine("|Observ| Actual T| Expected T | Est.Survival|  Est.Hazard |");
    out.WriteOutputLine(rule);
  }
  const size_t n = sample.size();
  Vector expected(n), integrated(n);
  // Both start beyond the durations expected, so that the first observation replaces them.
  double shortest = 1e10, longest = 0;
  for (size_t i = 0; i < n; ++i) {
    const SurvivalLaw law = law_of(ObservationOf(sample.x, i), ObservationOf(problem.data.z, i));
    const double t = problem.data.y[i];
    shortest = std::min(shortest, t);
    longest = std::max(longest, t);
    // The mean of this law, as in StartValues: p = 8 and lambda = 2 give 4.
    expected[i] = law.p / law.lambda;
    integrated[i] = law.IntegratedHazard(t);
    if (options.predictions.list) {
      out.Line("(I6,F10.2,F13.2,F12.6,F14.5)", i + 1, t, expected[i], law.Survival(t),
               law.Hazard(t));
    }
  }
  if (options.predictions.fitted) {
    if (const auto kept = PrepareKeptVariable(engine, options, *options.predictions.fitted)) {
      StoreSeries(engine, sample, *kept, expected);
    }
  }
  if (options.predictions.residuals) {
    // The residual kept is the integrated hazard at the observed duration, not the duration less
    // its expected value. Nothing is stored if no variable could be prepared.
    if (const auto kept = PrepareKeptVariable(engine, options, *options.predictions.residuals)) {
      StoreSeries(engine, sample, *kept, integrated);
    }
  }

  const SurvivalLaw at_means = law_of(sample.Means(sample.x), sample.Means(problem.data.z));
  // The parentheses matter: with braces the string would hold two characters, those of code 56 and
  // '-'.
  const std::string dashes(56, '-');
  out.WriteOutputLine(dashes);
  out.WriteOutputLine("Percentiles  of  survival  distribution at data means  ");
  out.Line("(A8,4F10.2)", "Survival", 0.25, 0.50, 0.75, 0.95);
  out.Line("(A8,4F10.2)", "Time    ", at_means.Quantile(0.25), at_means.Quantile(0.5),
           at_means.Quantile(0.75), at_means.Quantile(0.95));
  out.WriteOutputLine(dashes);

  if (!options.survival->plot) return;
  const double step = (longest - shortest) * 0.001;
  PlotSeries survival{.name = "Survival"}, hazard{.name = "HazardFn"}, integral{.name = "IngtHzrd"};
  for (int j = 1; j <= 1000; ++j) {
    // Keeps j = 1 and the multiples of 10, which makes 101 points out of the 1000 steps.
    if (j != 1 && j % 10 != 0) continue;
    const double t = j * step;
    // Goes through pointers, so that the times are added to the three series themselves and not to
    // copies.
    for (PlotSeries* series : {&survival, &hazard, &integral}) series->x.push_back(t);
    survival.y.push_back(at_means.Survival(t));
    hazard.y.push_back(at_means.Hazard(t));
    integral.y.push_back(at_means.IntegratedHazard(t));
  }
  const std::string& name = problem.sample.y().name();
  SendLinePlot(engine, options,
               {.title = "Inverse Gauss (Loglinear) Survival Model",
                .subtitle = "Estimated Survival Function for " + name,
                .x_axis = {.label = "Duration"},
                .y_axis = {.label = "Survival"},
                .series = {survival}});
  SendLinePlot(engine, options,
               {.title = "Estimated Hazard Function for " + name,
                .x_axis = {.label = "Duration"},
                .y_axis = {.label = "HazardFn"},
                .series = {hazard}});
  SendLinePlot(engine, options,
               {.title = "Estimated Integrated Hazard Function for " + name,
                .x_axis = {.label = "Duration"},
                .y_axis = {.label = "IntgHzrd"},
                .series = {integral}});
}

}  // namespace rorode::loglinear
