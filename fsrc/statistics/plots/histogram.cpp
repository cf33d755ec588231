/*
 * Runs the HISTOGRAM command: it gathers a distribution for each variable and stratum with valid
 * values and counts them into one shared set of bins, so that their bars can be compared. Report
 * writes the counts and may store the proportions; HistogramPlot then turns the same counts into
 * bars and curves. Standardizing has to come before the bins are chosen, and the distributions
 * must stay in place while the histograms refer to them.
 */
#include "statistics/plots/histogram.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/descriptive_options.h"
#include "common/output.h"
#include "common/text_tables.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"
#include "statistics/descriptive/summaries.h"
#include "statistics/plots/bins.h"
#include "statistics/plots/distribution_plots.h"
#include "statistics/smoothing/kernel_estimate.h"

namespace rorode {
namespace {

constexpr size_t kCurvePoints = 200;

// Refers to its distribution, which has to outlive it and stay where it is. The moments and counts
// describe the values as they stood when it was built.
struct Histogram {
  const ValidValues& data;
  Moments moments;
  Vector counts;
};

// Each distribution is measured from its own mean in its own deviations, so strata lose their
// differences in level and spread. The negated test also refuses a deviation that is not a number.
void Standardize(Engine& engine, ValidValues& data) {
  const Moments moments = MomentsOf(data);
  if (!(moments.standard_deviation > 0)) FailToDescribe(engine, data.name + " does not vary.");
  for (double& value : data.values) value = (value - moments.mean) / moments.standard_deviation;
}

// Appends values and weights in the same order, so that they still match and the bins suit the
// distributions together. There must be at least one distribution; the name stays that of the
// first.
ValidValues Pooled(const std::vector<ValidValues>& distributions) {
  ValidValues all = distributions.front();
  for (const ValidValues& data : std::span(distributions).subspan(1)) {
    all.values.insert(all.values.end(), data.values.begin(), data.values.end());
    all.weights.insert(all.weights.end(), data.weights.begin(), data.weights.end());
  }
  return all;
}

// Dividing by the deviation makes the density integrate to 1 in the units of the data. Curves
// calls this only where the deviation is positive.
Vector NormalDensities(const Histogram& histogram, VectorView at) {
  const Moments& m = histogram.moments;
  Vector densities;
  for (const double x : at) {
    densities.push_back(StandardNormalDensity((x - m.mean) / m.standard_deviation) /
                        m.standard_deviation);
  }
  return densities;
}

// The normal kernel with Silverman's bandwidth, which takes the interquartile spread where the
// kernel estimates of KERNEL take a third of the range.
Vector KernelDensities(const Histogram& histogram, VectorView at) {
  const ValidValues& data = histogram.data;
  const OrderedValues ordered(data);
  const double deviation = histogram.moments.standard_deviation;
  const double spread = (ordered.Quantile(0.75) - ordered.Quantile(0.25)) / 1.34;
  // Takes the smaller spread, unless the quartiles coincide: their spread is then 0 and would
  // leave no bandwidth. With deviation 10, quartiles 6.7 apart and 32 cases, the spread is 5 and
  // the bandwidth 0.9 * 5 / 2 = 2.25.
  const double bandwidth = 0.9 * (spread > 0 ? std::min(deviation, spread) : deviation) *
                           std::pow(histogram.moments.size, -0.2);
  // Weights that count cases have the mean 1 once they are divided by the cases that they count.
  const Vector weights = (data.values.size() / histogram.moments.size) * data.weights;
  return KernelDensityEstimate({KernelShape::Normal, bandwidth, data.values, weights}, at);
}

// Draws histograms that share one set of bins. It keeps references to the options and the bins,
// which must outlive it, but reads the labels once, when it is made.
class HistogramPlot {
 public:
  HistogramPlot(Engine& engine, const ModelOptions& options, const Bins& bins)
      : options_(options), bins_(bins), labels_(BinLabels(engine, options)) {}

  // Several histograms share each bin.
  PlotDescription Of(std::span<const Histogram> histograms) const {
    PlotDescription plot{.x_axis = {.ticks = Ticks()}, .y_axis = {HeightLabel()}};
    if (histograms.size() == 1) plot.x_axis.label = histograms.front().data.name;
    // The bars go in first, so that series j holds the bars of histogram j when the curves below
    // look up the tallest.
    for (size_t j = 0; j < histograms.size(); ++j) {
      plot.series.push_back(Bars(histograms[j], j, histograms.size()));
    }
    for (size_t j = 0; j < histograms.size(); ++j) {
      for (PlotSeries& curve : Curves(histograms[j], std::ranges::max(plot.series[j].y))) {
        if (histograms.size() > 1) curve.pen.colour = UsualColour(j);
        plot.series.push_back(std::move(curve));
      }
    }
    return plot;
  }

 private:
  static std::vector<std::string> BinLabels(Engine& engine, const ModelOptions& options) {
    const DescriptiveOptions& asked = *options.descriptive;
    // ;Labels wins over the choices; the entries of the roster are added after either.
    std::vector<std::string> labels =
        ReadLabels(engine, options.output.labels.value_or(asked.choices.value_or("")));
    if (!asked.roster_labels) return labels;
    for (const auto& entry : engine.table<RosterTable>().entries) labels.push_back(entry.text);
    return labels;
  }

  // Where the widths differ only areas can be compared, and the heights are densities.
  std::string HeightLabel() const {
    if (!bins_.have_equal_widths()) return "Density";
    return options_.predictions.fitted ? "Proportion" : "Frequency";
  }

  // What a density of 1 amounts to on the vertical axis, which keeps bars and curves on one scale.
  // With bins 2 wide and 50 cases, a density of 0.1 is a proportion of 0.2 or a frequency of 10.
  double HeightOfUnitDensity(const Histogram& histogram) const {
    if (!bins_.have_equal_widths()) return 1;
    return bins_.width(0) * (options_.predictions.fitted ? 1 : histogram.moments.size);
  }

  // Gives ticks at the centres of the bins if there are labels or few discrete bins, and otherwise
  // none. Bins beyond the last label show their centre.
  std::vector<PlotTick> Ticks() const {
    constexpr size_t kMostNumbered = 20;
    std::vector<PlotTick> ticks;
    if (labels_.empty() && !(bins_.discrete && bins_.size() <= kMostNumbered)) return ticks;
    for (size_t k = 0; k < bins_.size(); ++k) {
      ticks.push_back(
          {bins_.centre(k), k < labels_.size() ? labels_[k] : ShortValue(bins_.centre(k))});
    }
    return ticks;
  }

  PlotSeries Bars(const Histogram& histogram, size_t place, size_t sharing) const {
    const double filled = bins_.discrete || sharing > 1 ? 0.8 : 1;
    // With 50 cases, a count of 10 in a bin 2 wide has the height 10 as a frequency. Where widths
    // differ the height is 10 / 50 / 2 = 0.1, and the bar's area is the proportion 0.2.
    const double scale = HeightOfUnitDensity(histogram) / histogram.moments.size;
    PlotSeries bars{.name = histogram.data.name, .style = SeriesStyle::Bars};
    for (size_t k = 0; k < bins_.size(); ++k) {
      const double width = filled * bins_.width(k) / sharing;
      // Centres the group on the bin: two histograms in a bin 1 wide have bars 0.4 wide, moved by
      // -0.2 and 0.2. Dividing by 2.0 keeps the half and keeps the subtraction out of unsigned
      // arithmetic.
      bars.x.push_back(bins_.centre(k) + width * (place - (sharing - 1) / 2.0));
      bars.y.push_back(histogram.counts[k] * (scale / bins_.width(k)));
      bars.sizes.push_back(width);
    }
    return bars;
  }

  std::vector<PlotSeries> Curves(const Histogram& histogram, double tallest_bar) const {
    std::vector<PlotSeries> curves;
    // Without spread, the normal density would divide by 0 and the kernel would have no bandwidth.
    if (!(histogram.moments.standard_deviation > 0)) return curves;
    Vector at;
    // Both ends are included, so there is one point more than kCurvePoints.
    for (size_t k = 0; k <= kCurvePoints; ++k) {
      at.push_back(std::lerp(bins_.limits.front(), bins_.limits.back(), 1.0 * k / kCurvePoints));
    }
    const double scale = HeightOfUnitDensity(histogram);
    if (options_.heterogeneity.normal) {
      const Vector normal = NormalDensities(histogram, at);
      // Rescaled, the highest computed point of the normal curve meets the tallest bar: a bar of
      // 10 and a density of 0.08 give the factor 125. The kernel curve keeps the scale of the bars
      // either way.
      const double factor =
          options_.descriptive->normal_rescaled ? tallest_bar / std::ranges::max(normal) : scale;
      curves.push_back(
          {.name = "Normal", .x = at, .y = factor * normal, .pen = {.pattern = PenPattern::Solid}});
    }
    if (options_.descriptive->kernel_density) {
      curves.push_back({.name = "Kernel density",
                        .x = at,
                        .y = scale * KernelDensities(histogram, at),
                        .pen = {.pattern = PenPattern::Dash}});
    }
    return curves;
  }

  const ModelOptions& options_;
  const Bins& bins_;
  std::vector<std::string> labels_;
};

// The shares are of the valid observations, with those outside the bins among them. If 40 of 50
// are inside, the cumulative column ends at 0.8.
void ListCounts(Engine& engine, const Bins& bins, const Histogram& histogram) {
  TextTable table("Bin", {"Lower limit", "Upper limit", "Frequency", "Proportion", "Cumulative"});
  double so_far = 0;
  for (size_t k = 0; k < bins.size(); ++k) {
    const double share = histogram.counts[k] / histogram.moments.size;
    table.AddRow(std::to_string(k + 1),
                 {Figure(bins.limits[k]), Figure(bins.limits[k + 1]),
                  CountFigure(histogram.counts[k]), Figure(share, 4), Figure(so_far += share, 4)});
  }
  table.Print(engine, "Histogram for " + histogram.data.name);
}

// The matrix has a row for each bin and a column for each histogram. It is stored only if a name
// was given, after a check that the name is available.
void Report(Engine& engine, const ModelOptions& options, const Bins& bins,
            const std::vector<Histogram>& histograms) {
  Matrix proportions(bins.size(), histograms.size());
  for (size_t j = 0; j < histograms.size(); ++j) {
    const Histogram& histogram = histograms[j];
    if (options.predictions.list) ListCounts(engine, bins, histogram);
    const double size = histogram.moments.size;
    engine.out().Line("(A,': ',A,' valid observations, ',A,' outside the bins')",
                      histogram.data.name, CountFigure(size),
                      CountFigure(size - Sum(histogram.counts)));
    SetColumn(proportions, j, histogram.counts / size);
  }
  const std::string name = ShortName(options.predictions.fitted.value_or(""));
  if (name.empty()) return;
  RequireNameAvailable(engine, name, NameKind::Matrix);
  StoreFigures(engine, name, std::move(proportions));
}

}  // namespace

void RunHistogramCommand(Engine& engine, const ModelOptions& options) {
  RequireServedOptions(
      engine, options, "HISTOGRAM",
      "RHS RH1 WTS COU STR= GRP INT LIM WID BIN CON STA MUL VER KER NOR BOX OUT LIS "
      "PRO LAB CHO ROS" +
          kPlotKeys);
  const DescriptiveOptions& asked = *options.descriptive;
  const EstimationSample sample = GatherDescribed(engine, options);
  std::vector<ValidValues> distributions = PlottedDistributions(engine, options, sample);
  if (asked.standardize) {
    for (ValidValues& data : distributions) Standardize(engine, data);
  }
  const Bins bins = ChooseBins(engine, options, Pooled(distributions));
  std::vector<Histogram> histograms;
  // The histograms refer to these elements, so nothing may be added to the distributions or
  // removed from here on.
  for (const ValidValues& data : distributions) {
    histograms.push_back({data, MomentsOf(data), bins.Count(data)});
  }
  Report(engine, options, bins, histograms);

  const HistogramPlot painter(engine, options, bins);
  // Separate panels hold one histogram each; otherwise one panel holds them together and the loop
  // below runs once.
  const size_t together = asked.multiple || asked.vertical ? 1 : histograms.size();
  std::vector<PlotDescription> plots;
  for (size_t first = 0; first < histograms.size(); first += together) {
    plots.push_back(painter.Of(std::span(histograms).subspan(first, together)));
  }
  // The histograms are then strata of one variable, whose name suits the axis that they share.
  if (together > 1 && sample.x.size() == 1) plots.front().x_axis.label = sample.x.front().name();
  if (plots.size() > 1) plots.front().series.front().name.clear();
  if (asked.box_plots) plots.push_back(BoxPlot(distributions));
  PlotDescription plot = Tiled(std::move(plots));
  // Set after tiling, to replace the number of columns chosen there.
  if (asked.vertical) plot.panel_columns = 1;
  plot.title = sample.x.size() == 1 ? "Histogram for " + sample.x.front().name() : "Histograms";
  SendLinePlot(engine, options, std::move(plot));
}

}  // namespace rorode
