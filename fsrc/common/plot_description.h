// A plot as the engine hands it to a front end: what is to be shown, with nothing about pixels.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/options/plot_pens.h"

namespace rorode {

class Engine;
struct ModelOptions;

enum class SeriesStyle {
  Line,
  Points,
  LineAndPoints,
  Steps,  // each value holds until the next x
  Stems,  // a line from zero to each point
  Bars,   // from zero; each is centred on its x
};

// A point that is not finite is left out, and breaks a line.
struct PlotSeries {
  std::string name{};  // for the legend; a series without one is not listed
  std::vector<double> x{};
  std::vector<double> y{};
  SeriesStyle style = SeriesStyle::Line;
  PlotPen pen{};
  // One for each point, or none. Bars: their widths, in units of x. Points: their relative areas.
  std::vector<double> sizes{};
};

struct BoxAndWhiskers {
  double position = 0;  // on the horizontal axis; neighbours are 1 apart
  double lower_whisker = 0;
  double lower_quartile = 0;
  double median = 0;
  double upper_quartile = 0;
  double upper_whisker = 0;
  std::vector<double> outliers{};
  std::optional<PlotColour> colour{};
};

struct PlotRange {
  double lower = 0;
  double upper = 0;
};

struct PlotTick {
  double value = 0;
  std::string label{};
};

struct PlotAxis {
  std::string label{};
  std::optional<PlotRange> range{};  // else round values that hold the data
  std::vector<PlotTick> ticks{};     // else round values
  std::vector<double> marks{};       // reference lines across the plot at these values
};

enum class LegendPosition { Automatic, UpperLeft, UpperRight, LowerLeft, LowerRight };

// Drawn when it has a title or more than one series has a name.
struct PlotLegend {
  std::string title{};
  LegendPosition position = LegendPosition::Automatic;  // under the plot, where it hides nothing
  bool dots = false;                                    // a dot stands for every series
  bool border = false;
};

struct PlotDescription {
  std::string title{};
  std::string subtitle{};
  std::string footnote{};
  std::string source{};
  PlotAxis x_axis{};
  PlotAxis y_axis{};
  std::vector<PlotSeries> series{};
  std::vector<BoxAndWhiskers> boxes{};
  std::optional<PlotRange> shaded{};  // a stretch of the horizontal axis
  bool grid = false;
  bool diagonal = false;  // the line y = x
  PlotLegend legend{};

  // Smaller plots, row by row, in the place of the axes and series above.
  std::vector<PlotDescription> panels{};
  std::size_t panel_columns = 1;
};

// Of the series in that place, if its pen has none.
[[nodiscard]] PlotColour UsualColour(std::size_t place);
// Of bars at these places that have no sizes: most of the distance between the nearest two.
[[nodiscard]] double UsualBarWidth(std::vector<double> places);

// Puts what the command says of its plot over the plot's own choices: the texts, the legend, the
// pens, the grid, the reference lines and the end points.
void ApplyPlotOptions(Engine& engine, const ModelOptions& options, PlotDescription& plot);

// Hands the plot to the front end, unless output is silenced.
void SendLinePlot(Engine& engine, const PlotDescription& plot);
// The same after ApplyPlotOptions.
void SendLinePlot(Engine& engine, const ModelOptions& options, PlotDescription plot);

}  // namespace rorode
