/*
 * Lays the user's plot options over a plot that a command has already filled in, then hands it to
 * the host. What the user left out keeps the plot's own value. SendLinePlot with options changes
 * its own copy, while ApplyPlotOptions changes the caller's plot. Both need options.plot to be
 * set, as it is read without a test.
 */
#include "common/plot_description.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/engine_host.h"
#include "common/model_options.h"
#include "common/options/plot_options.h"
#include "common/output.h"

namespace rorode {
namespace {

void ApplyTexts(const ModelOptions& options, PlotDescription& plot) {
  const PlotOptions& asked = *options.plot;
  plot.title = options.output.title.value_or(plot.title);
  plot.subtitle = asked.subtitle.value_or(plot.subtitle);
  plot.footnote = asked.footnote.value_or(plot.footnote);
  plot.source = asked.source.value_or(plot.source);
  // The vertical axis text wins over the variable's name, which wins over the label already there.
  plot.y_axis.label = asked.vertical_axis.value_or(asked.y_axis_name.value_or(plot.y_axis.label));
}

void ApplyLegend(const LegendOptions& asked, PlotDescription& plot) {
  // Without a title the rest of the legend request, series names included, has no effect.
  if (!asked.title) return;
  plot.legend = {*asked.title, asked.position, asked.dots, asked.border};
  for (size_t i = 0; i < std::min(asked.texts.size(), plot.series.size()); ++i) {
    plot.series[i].name = asked.texts[i];
  }
}

void ApplyPens(Engine& engine, const PlotOptions& asked, PlotDescription& plot) {
  PlotPens pens = asked.pens;
  for (const std::string& specification : asked.pen_specifications) {
    // Definitions build on one another, so a later one overrides an earlier one for the same pen.
    if (specification.starts_with("PEN")) pens = ReadPlotPens(engine, specification, pens);
  }
  // Comes after the definitions, so this colour wins for the first pen.
  if (asked.colour) pens.pens.front().colour = asked.colour;
  // Series beyond the sixth keep the pens they came with.
  for (size_t i = 0; i < std::min(PlotPens::kCount, plot.series.size()); ++i) {
    const PlotPen& given = pens.pens[i];
    PlotPen& pen = plot.series[i].pen;
    if (given.colour) pen.colour = given.colour;
    if (given.width) pen.width = given.width;
    if (given.pattern) pen.pattern = given.pattern;
  }
}

PlotRange RangeOf(const std::vector<double>& two) {
  // The two values may come in either order: 5 and 2 give the range 2 to 5.
  return {std::min(two[0], two[1]), std::max(two[0], two[1])};
}

void ApplyMarkings(const PlotOptions& asked, PlotDescription& plot) {
  // Options can switch the grid and diagonal on but not off, and the marks below are added to
  // those the plot already has.
  plot.grid |= asked.grid;
  plot.diagonal |= asked.diagonal_line;
  plot.x_axis.marks.insert(plot.x_axis.marks.end(), asked.spikes.begin(), asked.spikes.end());
  plot.y_axis.marks.insert(plot.y_axis.marks.end(), asked.bars.begin(), asked.bars.end());
  if (!asked.area.empty()) plot.shaded = RangeOf(asked.area);
  if (!asked.endpoints.empty()) plot.x_axis.range = RangeOf(asked.endpoints);
}

}  // namespace

PlotColour UsualColour(size_t place) {
  using enum PlotColour;
  constexpr PlotColour kColours[] = {Blue, Red, Green, Purple, Orange, Black, Yellow};
  // The colours repeat after seven, so place 7 is blue again.
  return kColours[place % std::size(kColours)];
}

double UsualBarWidth(std::vector<double> places) {
  constexpr double kFilledShare = 0.8;
  // Removed before sorting because a NaN has no consistent order, which sort requires.
  std::erase_if(places, [](double x) { return !std::isfinite(x); });
  std::ranges::sort(places);
  double gap = HUGE_VAL;
  for (size_t i = 1; i < places.size(); ++i) {
    // Equal places are skipped, as they would give a width of zero. For 1, 2, 2 and 4 the smallest
    // gap is 1 and the width 0.8; with no two distinct places the gap counts as 1.
    if (places[i] > places[i - 1]) gap = std::min(gap, places[i] - places[i - 1]);
  }
  return kFilledShare * (std::isfinite(gap) ? gap : 1);
}

void ApplyPlotOptions(Engine& engine, const ModelOptions& options, PlotDescription& plot) {
  const PlotOptions& asked = *options.plot;
  ApplyTexts(options, plot);
  ApplyLegend(asked.legend, plot);
  ApplyPens(engine, asked, plot);
  ApplyMarkings(asked, plot);
  // Panels take the pens and markings, while texts and legend go to the outer plot alone.
  for (PlotDescription& panel : plot.panels) {
    ApplyPens(engine, asked, panel);
    ApplyMarkings(asked, panel);
  }
}

void SendLinePlot(Engine& engine, const PlotDescription& plot) {
  if (!engine.out().is_off()) engine.host().SendPlot(plot);
}

void SendLinePlot(Engine& engine, const ModelOptions& options, PlotDescription plot) {
  // Runs even while output is off, so a malformed pen definition still ends the command.
  ApplyPlotOptions(engine, options, plot);
  SendLinePlot(engine, plot);
}

}  // namespace rorode
