/*
 * Turns samples into box plots and normal quantile plots. PlottedDistributions splits each
 * variable by stratum and drops the combinations without valid values, so its result has at least
 * one entry and no empty one; NormalQuantilePlot relies on that when it takes the first and last
 * point. PlotBoxes and PlotNormalQuantiles then build one PlotDescription, add titles and labels,
 * and hand it to SendLinePlot.
 */
#include "statistics/plots/distribution_plots.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/descriptive_options.h"
#include "common/options/plot_options.h"
#include "common/output.h"
#include "common/text.h"
#include "numerics/probability/normal.h"
#include "statistics/descriptive/summaries.h"

namespace rorode {
namespace {

// Values exactly at the limit of the reach still count as inside. With quartiles 10 and 20 the
// reach is 15, so 35 can end a whisker and 36 is an outlier.
BoxAndWhiskers BoxOf(const OrderedValues& ordered, double position) {
  const double lower = ordered.Quantile(0.25);
  const double upper = ordered.Quantile(0.75);
  const double reach = 1.5 * (upper - lower);
  // Both whiskers start at the edges of the box and only move outward, so neither can end inside
  // it.
  BoxAndWhiskers box{position, lower, lower, ordered.Quantile(0.5), upper, upper};
  for (const double value : ordered.values()) {
    if (value < lower - reach || value > upper + reach) {
      box.outliers.push_back(value);
    } else {
      box.lower_whisker = std::min(box.lower_whisker, value);
      box.upper_whisker = std::max(box.upper_whisker, value);
    }
  }
  return box;
}

// The line is where the points of a normal variable with the same two moments would lie.
PlotDescription NormalQuantilePlot(const ValidValues& data) {
  const OrderedValues ordered(data);
  PlotSeries points{.y = ordered.values(), .style = SeriesStyle::Points};
  for (size_t i = 0; i < points.y.size(); ++i) {
    // The values ascend, so these quantiles do too, and the first and last of them span the line
    // below.
    points.x.push_back(InverseNormalCdf(ordered.PlottingPosition(i)));
  }
  const Moments moments = MomentsOf(data);
  PlotSeries line{.x = {points.x.front(), points.x.back()}, .pen = {.pattern = PenPattern::Solid}};
  // With mean 5 and deviation 2, the line passes through 5 at z = 0 and 9 at z = 2.
  for (const double z : line.x) line.y.push_back(moments.mean + z * moments.standard_deviation);
  return {.x_axis = {"Standard normal quantile"},
          .y_axis = {data.name},
          .series = {std::move(points), std::move(line)}};
}

}  // namespace

std::vector<ValidValues> PlottedDistributions(Engine& engine, const ModelOptions& options,
                                              const EstimationSample& sample) {
  const std::vector<SamplePart> strata = Strata(engine, options, sample, kMostPlottedStrata);
  std::vector<ValidValues> distributions;
  std::vector<std::string> empty;
  for (size_t j = 0; j < sample.x.size(); ++j) {
    for (const SamplePart& stratum : strata) {
      ValidValues data(stratum.sample.x[j], stratum.sample.weights, engine.data().missing(),
                       MeaningOfWeights(options));
      // Named before the test, because the message about an empty one needs the name.
      data.name = SeriesName(sample.x[j], stratum);
      if (data.values.empty()) {
        empty.push_back(data.name);
      } else {
        distributions.push_back(std::move(data));
      }
    }
  }
  // Comes before the messages, so that a command with nothing to plot gives just the failure.
  if (distributions.empty()) FailForWantOfObservations(engine, sample.x);
  for (const std::string& name : empty) {
    engine.out().WriteOutputLine(name + " has no valid observations to plot.");
  }
  return distributions;
}

PlotDescription BoxPlot(const std::vector<ValidValues>& distributions) {
  PlotDescription plot;
  for (const ValidValues& data : distributions) {
    // Positions run from 1. Box k and tick k belong together, and PlotBoxes changes both by the
    // same index.
    const auto position = static_cast<double>(plot.boxes.size() + 1);
    plot.boxes.push_back(BoxOf(OrderedValues(data), position));
    plot.x_axis.ticks.push_back({position, data.name});
  }
  return plot;
}

PlotDescription Tiled(std::vector<PlotDescription> plots) {
  if (plots.size() == 1) return std::move(plots.front());
  // Counted before the plots are moved away. Four plots give 2 columns; five give 3 columns and 2
  // rows.
  const auto columns = static_cast<size_t>(std::ceil(std::sqrt(plots.size())));
  return {.panels = std::move(plots), .panel_columns = columns};
}

void PlotBoxes(Engine& engine, const ModelOptions& options, const EstimationSample& sample) {
  PlotDescription plot = BoxPlot(PlottedDistributions(engine, options, sample));
  plot.title = "Box Plots";
  if (sample.x.size() == 1) plot.y_axis.label = sample.x.front().name();
  const std::vector<std::string> labels = ReadLabels(engine, options.output.labels.value_or(""));
  // Kept in a variable of its own, since the colours below are views into it.
  const std::string colour_names = options.plot->colour_names.value_or("");
  const std::vector<std::string_view> colours = Split(colour_names, ',');
  for (size_t k = 0; k < plot.boxes.size(); ++k) {
    if (k < labels.size()) plot.x_axis.ticks[k].label = labels[k];
    // The colours repeat when they run out: with two of them, the third box takes the first again.
    if (!colours.empty()) plot.boxes[k].colour = ParsePlotColour(colours[k % colours.size()]);
    // The whiskers are settled by now, so hiding the outliers does not lengthen them.
    if (options.descriptive->no_outliers) plot.boxes[k].outliers.clear();
  }
  SendLinePlot(engine, options, std::move(plot));
}

void PlotNormalQuantiles(Engine& engine, const ModelOptions& options,
                         const EstimationSample& sample) {
  std::vector<PlotDescription> plots;
  for (const ValidValues& data : PlottedDistributions(engine, options, sample)) {
    plots.push_back(NormalQuantilePlot(data));
  }
  PlotDescription plot = Tiled(std::move(plots));
  plot.title = "Normal-Quantile Plot";
  if (sample.x.size() == 1) plot.title += " for " + sample.x.front().name();
  SendLinePlot(engine, options, std::move(plot));
}

}  // namespace rorode
