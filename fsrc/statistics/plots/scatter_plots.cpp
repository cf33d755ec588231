/*
 * Draws plots of variables, rosters and matrices, and a triangle of pairwise scatter plots.
 * Variables and matrices become series through Pairs, which marks missing pairs as gaps.
 * PlotVariables, PlotRoster and RunMatrixPlotCommand end in Finish, which checks that there is
 * something to plot, applies the options and only then shifts bars and adds regression lines. The
 * scatter matrix goes straight to SendLinePlot, and probability plots are left to
 * PlotNormalQuantiles.
 */
#include "statistics/plots/scatter_plots.h"

#include <algorithm>
#include <cmath>

#include "common/calendar.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/plot_options.h"
#include "common/text.h"
#include "common/text_tables.h"
#include "numerics/cross_products.h"
#include "statistics/plots/distribution_plots.h"
#include "statistics/text_table.h"

namespace rorode {
namespace {

// What PLOT and MPLOT accept in common; PLOT adds further options to these.
const std::string kScatterKeys = "LHS RHS RH1 LIM FIL SYM REG" + kPlotKeys;

// The first match wins: bars, then stems, then bubbles, which stay points even over time. After
// these, points are joined by a line only over time, or if lines, no symbols or a fill are asked
// for.
SeriesStyle StyleOf(const ModelOptions& options, bool over_time) {
  const PlotOptions& asked = *options.plot;
  if (asked.bar_chart) return SeriesStyle::Bars;
  if (asked.posts) return SeriesStyle::Stems;
  if (asked.bubbles) return SeriesStyle::Points;
  if (!(over_time || asked.lines || asked.no_symbols || options.predictions.fill)) {
    return SeriesStyle::Points;
  }
  return asked.symbols ? SeriesStyle::LineAndPoints : SeriesStyle::Line;
}

// A missing value leaves a gap.
PlotSeries Pairs(std::string name, VectorView x, VectorView y, MissingValue missing,
                 SeriesStyle style) {
  PlotSeries series{std::move(name), ToVector(x), ToVector(y), style};
  for (size_t i = 0; i < x.size(); ++i) {
    // The pair is marked and not removed, so the series keeps its length and sizes given by
    // observation still line up.
    if (missing.Matches(x[i]) || missing.Matches(y[i])) series.x[i] = series.y[i] = kUndefined;
  }
  return series;
}

bool IsGap(double value) { return std::isnan(value); }

// Fits least squares with a constant to the points that are not gaps, and draws the line from the
// smallest x to the largest. Means of 2 and 5 with a slope of 1.5 give the constant 5 - 1.5 * 2 =
// 2.
PlotSeries RegressionLine(Engine& engine, const PlotSeries& points) {
  Vector x = points.x;
  Vector y = points.y;
  // Pairs makes gaps in both coordinates at once, so erasing them from each vector leaves the
  // pairs matched.
  std::erase_if(x, IsGap);
  std::erase_if(y, IsGap);
  const CentredMoments moments =
      x.empty() ? CentredMoments{} : ComputeCentredMoments(std::vector<VectorView>{x, y});
  // The slope is divided by the variation of x, so x must vary. The negated test also refuses a
  // variation that is not a number.
  if (x.empty() || !(moments.products(0, 0) > 0)) {
    FailToDescribe(engine, "A regression line needs two different values on the horizontal axis.");
  }
  const double slope = moments.products(1, 0) / moments.products(0, 0);
  const double constant = moments.means[1] - slope * moments.means[0];
  const auto [lower, upper] = std::ranges::minmax(x);
  constexpr int kDigits = 4;
  // The sign is written apart from the size, so that a slope of -0.5 reads as minus 0.5 x and not
  // as plus -0.5 x.
  return {.name = "Fit: " + ShortValue(constant, kDigits) + (slope < 0 ? " - " : " + ") +
                  ShortValue(std::abs(slope), kDigits) + " x",
          .x = {lower, upper},
          .y = {constant + slope * lower, constant + slope * upper},
          .pen = {.pattern = PenPattern::Solid}};
}

// Each line takes the colour of its points, unless there is only one.
void AddRegressionLines(Engine& engine, PlotDescription& plot) {
  // Counted beforehand, because the loop appends to the same series and the lines must not get
  // lines of their own.
  const size_t count = plot.series.size();
  for (size_t k = 0; k < count; ++k) {
    PlotSeries line = RegressionLine(engine, plot.series[k]);
    if (count > 1) line.pen.colour = plot.series[k].pen.colour.value_or(UsualColour(k));
    plot.series.push_back(std::move(line));
  }
}

// Bars at the same places stand side by side.
void ShareOutBars(PlotDescription& plot) {
  // Divides the usual width of a bar among the series and centres the group on its place. A usual
  // width of 0.8 and two series give bars 0.4 wide, moved by -0.2 and 0.2.
  const double count = static_cast<double>(plot.series.size());
  const double width = UsualBarWidth(plot.series.front().x) / count;
  double shift = -width * (count - 1) / 2;
  for (PlotSeries& series : plot.series) {
    for (double& x : series.x) x += shift;
    series.sizes.assign(series.x.size(), width);
    shift += width;
  }
}

// Without limits the range stays as it is. Limits that name variables are refused, and so are
// equal ones, which would leave the axis no length.
void ApplyLimits(Engine& engine, const std::vector<Limit>& limits, PlotAxis& axis) {
  if (limits.empty()) return;
  if (limits.size() != 2 || limits[0].variable || limits[1].variable ||
      !(limits[0].value < limits[1].value)) {
    FailToDescribe(engine, ";Limits must be two numbers, the lower one first.");
  }
  axis.range = {limits[0].value, limits[1].value};
}

// `plotted` are the variables or columns that the points come from.
void Finish(Engine& engine, const ModelOptions& options, PlotDescription plot,
            std::span<const Series> plotted) {
  const auto is_empty = [](const PlotSeries& series) {
    return std::ranges::all_of(series.y, IsGap);
  };
  // A series of nothing but gaps may stand beside others; the command fails only if no series has
  // a value.
  if (std::ranges::all_of(plot.series, is_empty)) FailForWantOfObservations(engine, plotted);
  const std::vector<double>& ends = options.plot->endpoints;
  if (options.Find("END") && (ends.empty() || ends[0] == ends[1])) {
    FailToDescribe(engine, ";Endpoints must be two different numbers.");
  }
  ApplyLimits(engine, options.limits.values, plot.y_axis);
  ApplyPlotOptions(engine, options, plot);
  // Bars come before regression lines, since ShareOutBars counts and moves whatever series it
  // finds. Both follow the plot options, so that a line copies the colour its points have by then.
  if (options.plot->bar_chart) ShareOutBars(plot);
  if (options.plot->regression_line) AddRegressionLines(engine, plot);
  SendLinePlot(engine, plot);
}

// The name of a side that has only one variable; several are told apart by the legend.
std::string AxisLabel(const SeriesList& side) {
  return side.size() == 1 ? side.front().name() : "";
}

void PlotVariables(Engine& engine, const ModelOptions& options) {
  const bool bubbles = options.plot->bubbles;
  RequireServedOptions(engine, options, "PLOT",
                       kScatterKeys + " STR= GRP LIN NOS POS BUB" + (bubbles ? " WTS" : ""));
  const EstimationSample sample = GatherDescribed(engine, options);
  if (bubbles && !sample.weighted()) FailToDescribe(engine, ";Bubble takes its sizes from ;Wts.");
  if (sample.lhs.size() > 1 && sample.lhs.size() != sample.x.size()) {
    FailToDescribe(engine, ";Lhs must have one variable, or one for each of ;Rhs.");
  }
  const bool over_time = sample.lhs.empty();
  // The axis covers the rows of the whole sample, while each stratum below takes the times of its
  // own rows.
  PlotDescription plot{.x_axis = over_time ? TimeLine(engine, sample.rows).axis
                                           : PlotAxis{Join(NamesOf(sample.lhs), ", ")},
                       .y_axis = {AxisLabel(sample.x)}};
  for (const SamplePart& stratum : Strata(engine, options, sample, kMostPlottedStrata)) {
    const EstimationSample& part = stratum.sample;
    const SeriesList across =
        over_time ? SeriesList{{"", TimeLine(engine, part.rows).times}} : part.lhs;
    for (size_t j = 0; j < part.x.size(); ++j) {
      // A single variable across serves for each series, as the remainder is then 0. Several are
      // paired with ;Rhs by position, which the check of their numbers above makes possible.
      plot.series.push_back(Pairs(SeriesName(part.x[j], stratum), across[j % across.size()],
                                  part.x[j], engine.data().missing(), StyleOf(options, over_time)));
      plot.series.back().sizes = part.weights.ToVector();
    }
  }
  Finish(engine, options, std::move(plot), Joined(sample.lhs, sample.x));
}

void PlotRoster(Engine& engine, const ModelOptions& options) {
  RequireServedOptions(engine, options, "PLOT;Roster", "ROS LIS LIM" + kPlotKeys);
  PlotDescription plot;
  PlotSeries bars{.style = SeriesStyle::Bars};
  for (const RosterTable::Entry& entry : engine.table<RosterTable>().entries) {
    // Entries without a value take no place, so the bars still stand at 1, 2, 3 and so on.
    if (!entry.value) continue;
    bars.x.push_back(static_cast<double>(bars.x.size() + 1));
    bars.y.push_back(*entry.value);
    plot.x_axis.ticks.push_back({bars.x.back(), entry.text});
  }
  if (bars.x.empty()) FailToDescribe(engine, "The roster has no lines with values to plot.");
  plot.series = {std::move(bars)};
  Finish(engine, options, std::move(plot), {});
}

}  // namespace

// Rows count from 0. For quarterly data from the third quarter of 1990 the origin is 1990.5, and
// row 2 lies at 1991. Without dates the origin is 1.
TimeLine::TimeLine(Engine& engine, std::span<const size_t> rows) {
  const Calendar& calendar = engine.table<Calendar>();
  const double periods = calendar.periods_per_year();
  // The maximum makes a first period of 0 count like 1, so that it does not fall into the year
  // before.
  const double origin =
      calendar.dated() ? calendar.first_year + std::max(calendar.first_period - 1, 0) / periods : 1;
  for (const size_t row : rows) times.push_back(origin + static_cast<double>(row) / periods);
  axis.label = calendar.dated() ? "Year" : "Observation";

  // Round values within a few years would be fractions that are no dates.
  constexpr double kFewYears = 5;
  constexpr size_t kMostTicks = 8;
  // The test for no rows has to come first, as there would be no first or last time to compare.
  if (rows.empty() || times.back() - times.front() > kFewYears) return;
  if (calendar.dated() && periods > 1) axis.label = "Date";
  // The step is rounded up, which keeps the ticks to 8 at most: 20 rows give a step of 3 and 7
  // ticks.
  for (size_t i = 0; i < rows.size(); i += (rows.size() + kMostTicks - 1) / kMostTicks) {
    axis.ticks.push_back({times[i], FormatObservationLabel(calendar, rows[i])});
  }
}

void RunPlotCommand(Engine& engine, const ModelOptions& options) {
  // The roster is looked for first, and so wins over a probability plot.
  if (options.predictions.list) return PlotRoster(engine, options);
  if (!options.plot->probability_plot) return PlotVariables(engine, options);
  RequireServedOptions(engine, options, "PPLOT", "RHS RH1 WTS STR= GRP" + kPlotKeys);
  PlotNormalQuantiles(engine, options, GatherDescribed(engine, options));
}

void RunMatrixPlotCommand(Engine& engine, const ModelOptions& options) {
  RequireServedOptions(engine, options, "MPLOT", kScatterKeys);
  const MatrixData& given = options.variables.matrices;
  if (given.lhs.size() != 1) FailToDescribe(engine, ";Lhs must name one matrix.");
  const MatrixTable& matrices = engine.matrices();
  const VectorView across = matrices[given.lhs.front()].elements();
  SeriesList sides;
  for (const MatrixId id : given.rhs) {
    const std::string name(matrices.name(id));
    // A matrix with as many elements as ;Lhs is one series, whatever its shape; otherwise each
    // column is a series. For 4 elements across, a 2 by 2 matrix gives one series and a 4 by 3
    // matrix gives three.
    const bool whole = matrices[id].size() == across.size();
    if (!whole && matrices[id].rows() != across.size()) {
      FailToDescribe(engine, name + " must have an element, or a row, for each element of ;Lhs.");
    }
    sides = Joined(sides, whole ? SeriesList{{name, ToVector(matrices[id].elements())}}
                                : MatrixColumns(engine, id));
  }
  PlotDescription plot{.x_axis = {std::string(matrices.name(given.lhs.front()))},
                       .y_axis = {AxisLabel(sides)}};
  for (const Series& y : sides) {
    plot.series.push_back(
        Pairs(y.name(), across, y, engine.data().missing(), StyleOf(options, false)));
  }
  Finish(engine, options, std::move(plot), sides);
}

// Each pair once, in a triangle whose rows and columns share their variables.
void RunScatterMatrixCommand(Engine& engine, const ModelOptions& options) {
  constexpr size_t kMostVariables = 10;
  RequireServedOptions(engine, options, "SPLOT", "RHS RH1 SUB FOO SOU 45D");
  const SeriesList x = GatherDescribed(engine, options).x;
  if (x.size() < 2 || x.size() > kMostVariables)
    FailToDescribe(engine, "SPLOT takes 2 to 10 variables.");
  // One less than the number of variables, since none is plotted against itself. The panels above
  // the diagonal keep their places in the grid but stay empty.
  const size_t side = x.size() - 1;
  PlotDescription plot{.panels = std::vector<PlotDescription>(side * side), .panel_columns = side};
  for (size_t row = 0; row < side; ++row) {
    for (size_t column = 0; column <= row; ++column) {
      // With four variables, the last of the 3 rows plots the fourth against each of the first
      // three. Names appear only along the bottom and the left edge, where they serve the whole
      // column or row.
      plot.panels[row * side + column] = {
          .x_axis = {row + 1 == side ? x[column].name() : ""},
          .y_axis = {column == 0 ? x[row + 1].name() : ""},
          .series = {
              Pairs("", x[column], x[row + 1], engine.data().missing(), SeriesStyle::Points)}};
    }
  }
  SendLinePlot(engine, options, std::move(plot));
}

}  // namespace rorode
