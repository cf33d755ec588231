/*
 * Evaluates a user function while one parameter, or two for a contour plot, runs over a set of
 * points, then plots it, locates its roots or integrates it. RunFunctionRange sets up the function
 * and a Range, which fixes how many points there are and where they lie. RangeFunction turns a
 * value of the running parameter into a function value, and FillGrid collects these into the Grid
 * that the root search, integration and line plot share. Contours take a separate path through a
 * table of two ranges. A point of the grid or table that cannot be computed ends the command.
 */
#include "user_models/function_ranges.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/user_model_options.h"
#include "common/output.h"
#include "common/plot_description.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "common/text.h"
#include "estimation/optimize.h"
#include "expressions/user_functions/function_evaluator.h"
#include "format/format.h"
#include "numerics/quadrature.h"
#include "numerics/random/generator.h"
#include "user_models/user_model_data.h"

namespace rorode {
namespace {
// Fewer points are refused, which also keeps the divisor count - 1 of the step well above zero.
constexpr size_t kFewestPoints = 11;
// A cap, not a refusal: a request for 12,000 draws runs with 10,000.
constexpr size_t kMostDraws = 10'000;
// FindBrackets stops at this many, so roots further up the range go unreported.
constexpr size_t kMostRoots = 10;
// With more roots than this the plot marks none of them, rather than the first few.
constexpr size_t kMostMarkedRoots = 5;
constexpr size_t kMostNewtonIterations = 10;
constexpr size_t kIntegralBoxWidth = 53;
constexpr size_t kLongestTitle = 80;
// Counts interior levels only; the least and largest values of the table are not levels
// themselves.
constexpr size_t kContourLevels = 10;

// The user's function summed over the sample, or its one value if it reads no data, as the
// parameter `running` takes the values given to it.
class RangeFunction {
 public:
  // Takes its own copy of the parameters, so moving one leaves the caller's start values as they
  // were. The functions are held by reference and must outlive this object.
  RangeFunction(Engine& engine, const ModelOptions& options, const UserFunctions& functions,
                Vector parameters, size_t running)
      : functions_(functions), parameters_(std::move(parameters)), running_(running) {
    // A function that reads variables is summed over the sample through the criterion; one that
    // reads none has a single value and needs no data gathered.
    if (!functions.variables().empty()) {
      data_ = GatherUserModelData(engine, options, functions, 1, false);
      criterion_.emplace(*data_, UserCriterionForm::Sum);
    }
  }

  // CPLOT's second running parameter, which keeps the value given until the next.
  void Set(size_t parameter, double value) { parameters_[parameter] = value; }

  // Returns nothing where the function cannot be computed, so that each caller decides whether
  // that ends the command or only a search. The running parameter stays at x afterwards, which
  // does no harm because the next call overwrites it.
  std::optional<double> operator()(double x) {
    parameters_[running_] = x;
    if (criterion_) {
      try {
        return criterion_->Sums(parameters_, false).value;
      } catch (const NotComputable&) {
        return std::nullopt;
      }
    }
    FunctionEvaluator evaluator(functions_);
    evaluator.SetParameters(parameters_);
    const Outcome outcome = evaluator.EvaluateFunction({});
    // A value beyond 1e40 in size counts as not computable, like an evaluation that failed.
    if (!outcome.ok() || std::abs(outcome.value) > 1e40) return std::nullopt;
    return outcome.value;
  }

 private:
  const UserFunctions& functions_;
  Vector parameters_;
  size_t running_;
  // Declared before the criterion that is built from it, so it is constructed first and destroyed
  // last. Both stay empty for a function that reads no data.
  std::optional<UserModelData> data_;
  std::optional<UserModelCriterion> criterion_;
};

// Where the running parameter's values come from: even steps between limits, the nodes of a
// quadrature rule, or standard normal draws. Only FINTEGRATE uses anything but Grid.
enum class Points { Grid, Laguerre, Hermite, Draws };

// The limits and the step describe the points only for Grid; the rule is filled only for Laguerre
// and Hermite, and Draws needs nothing but the count.
struct Range {
  size_t parameter = 0;
  std::string label;
  Points points = Points::Grid;
  size_t count = 0;
  double lower = 0;
  double upper = 0;
  double step = 0;
  QuadratureRule rule;
};

// SOLVE may name its parameter through PLO instead, where one enclosing pair of parentheses is
// dropped: (beta) gives BETA. The result may still hold two names with a comma between them, which
// the callers split.
std::string RunningLabel(const ModelOptions& options) {
  std::string text = options.user_model->running_variable.value_or("");
  if (text.empty() && options.code == ModelCode::Solve) {
    text = options.Find("PLO").value_or("");
    if (text.starts_with('(') && text.ends_with(')')) text = text.substr(1, text.size() - 2);
  }
  return UpperCaseText(SqueezeBlanks(text));
}

// The range of ;Limits' values from `first` on, which must bracket the parameter's start value.
void TakeLimits(Engine& engine, const ModelOptions& options, size_t first, VectorView start,
                Range& range) {
  const std::vector<Limit>& limits = options.limits.values;
  // Both limits must be present as plain numbers; one given as a variable is refused. With `first`
  // = 2, the second range of a contour plot, four values are needed.
  if (limits.size() < first + 2 || limits[first].variable || limits[first + 1].variable) {
    Fail(engine, Message::FunctionPlotNeedsLimits);
  }
  range.lower = limits[first].value;
  range.upper = limits[first + 1].value;
  const double at = start[range.parameter];
  // A start value equal to a limit is accepted. Limits in reverse order are refused here too,
  // since no value lies at or above the lower and at or below the upper one.
  if (at < range.lower || at > range.upper) Fail(engine, Message::FunctionPlotLimitsMustBracket);
  // Both ends are points of the grid, hence count - 1 steps: 11 points over 0 to 5 are 0.5 apart.
  range.step = (range.upper - range.lower) / static_cast<double>(range.count - 1);
}

// Settles the parameter first, then the kind of points, then only the settings which that kind
// needs: quadrature returns before ;Limits and the number of points are looked at, and draws
// return before ;Limits.
Range SetUpRange(Engine& engine, const ModelOptions& options,
                 const UserFunctionSpecification& specification, VectorView start) {
  const UserModelOptions& user = *options.user_model;
  const bool integral = options.code == ModelCode::FunctionIntegral;
  Range range;
  range.label = RunningLabel(options);
  if (range.label.empty()) Fail(engine, Message::FunctionPlotNeedsLabel);
  // Only the name before a comma is looked up here; the second name of a contour plot is left to
  // SetUpSecondRange.
  const std::optional<size_t> parameter = FindParameter(specification, Before(range.label, ','));
  if (!parameter) {
    Fail(engine, Message::FunctionPlotLabels,
         "The variable in Plot(label) does not appear among ;Labels.");
  }
  range.parameter = *parameter;
  range.label = specification.labels[*parameter];

  using enum IntegrationRule;
  if (integral && user.simulated) {
    range.points = Points::Draws;
  } else if (integral && (user.integration == Laguerre || user.integration == WeightedLaguerre)) {
    range.points = Points::Laguerre;
    range.rule = GaussLaguerre(LaguerreRuleSize(options.settings.laguerre_points));
  } else if (integral && (user.integration == Hermite || user.integration == WeightedHermite)) {
    range.points = Points::Hermite;
    range.rule = GaussHermite(HermiteRuleSize(options.settings.hermite_points));
  }
  const bool quadrature = range.points == Points::Laguerre || range.points == Points::Hermite;
  if (quadrature) {
    // The rule decides the number of points, whatever number the user asked for. The bounds set
    // below are never used as points, as FillGrid takes the nodes.
    range.count = range.rule.size();
    range.lower = start[range.parameter];
    range.upper = 1e10;
    return range;
  }
  range.count = options.simulation.points.value_or(0);
  if (range.count < kFewestPoints) Fail(engine, Message::FunctionPlotNeedsPoints);
  if (range.points == Points::Draws) {
    range.count = std::min(range.count, kMostDraws);
    return range;
  }
  TakeLimits(engine, options, 0, start, range);
  return range;
}

// CPLOT's second label: the second name of ;Plot(label1,label2), over ;Limits' third and fourth
// values, with as many points as the first.
Range SetUpSecondRange(Engine& engine, const ModelOptions& options,
                       const UserFunctionSpecification& specification, VectorView start,
                       const Range& first) {
  const std::string text = RunningLabel(options);
  const std::string_view second = After(text, ',');
  // Exactly two names are accepted: B1 alone leaves the second empty, and B1,B2,B3 leaves B2,B3,
  // whose comma gives it away.
  const std::optional<size_t> parameter =
      second.empty() || second.find(',') != std::string_view::npos
          ? std::nullopt
          : FindParameter(specification, second);
  if (!parameter) {
    Fail(engine, Message::FunctionPlotLabels, "CPLOT needs 2 labels in Plot(label1,label2) spec.");
  }
  // Copying the first range carries over its count and kind of points; the parameter, label,
  // limits and step are then replaced.
  Range range = first;
  range.parameter = *parameter;
  range.label = specification.labels[*parameter];
  TakeLimits(engine, options, 2, start, range);
  return range;
}

// Parallel vectors: f[i] is the function's value at x[i].
struct Grid {
  Vector x;
  Vector f;
};

// Equal ends mean that the function is exactly 0 at a grid point, and ReportRoots then takes that
// point without a scan.
struct Root {
  double lower = 0;
  double upper = 0;
};

// Said, as the optimizer says it, so that the command does not end without a word.
[[noreturn]] void FailToCompute(Engine& engine) {
  // The exit code has to be set first, because Fail does not come back.
  SetExitCode(engine, ExitStatus::NotComputable);
  Fail(engine, Message::FunctionNotComputable, ExitStatus::NotComputable);
}

// Evaluates the points in order, and with Draws each point takes one number from the engine's
// generator, so the number of points determines how far its sequence advances.
Grid FillGrid(Engine& engine, RangeFunction& function, const Range& range) {
  Grid grid{Vector(range.count), Vector(range.count)};
  RandomGenerator& generator = engine.table<RandomGenerator>();
  for (size_t i = 0; i < range.count; ++i) {
    // Multiplying by the index, instead of adding the step again and again, keeps rounding from
    // building up along the grid.
    double x = range.lower + static_cast<double>(i) * range.step;
    if (range.points == Points::Laguerre || range.points == Points::Hermite)
      x = range.rule.nodes[i];
    if (range.points == Points::Draws) x = generator.DrawStandardNormal();
    const std::optional<double> f = function(x);
    if (!f) FailToCompute(engine);
    grid.x[i] = x;
    grid.f[i] = *f;
  }
  return grid;
}

// The intervals of the grid where the function changes its sign, and the points where it is 0.
std::vector<Root> FindBrackets(const Grid& grid) {
  std::vector<Root> brackets;
  for (size_t i = 0; i < grid.x.size() && brackets.size() < kMostRoots; ++i) {
    // Testing for 0 first keeps a root on a grid point from being counted twice. For values 2, 1,
    // -1, 0, 3 the third gives an interval and the fourth a single point; the fifth gives nothing,
    // as its product with 0 is not negative. A root that the function touches between two points
    // without changing sign goes unnoticed.
    if (grid.f[i] == 0) {
      brackets.push_back({grid.x[i], grid.x[i]});
    } else if (i > 0 && grid.f[i] * grid.f[i - 1] < 0) {
      brackets.push_back({grid.x[i - 1], grid.x[i]});
    }
  }
  return brackets;
}

// Prints a trace and returns nothing: the roots reported later come from the grid, whether or not
// these iterations settle. For x * x - 4 from x = 3, the value 5 and slope 6 give a step of
// -0.8333 and a next x of 2.1667.
void SearchByNewton(Engine& engine, RangeFunction& function, const Range& range, double x) {
  Output& out = engine.out();
  out.Blank();
  out.Line("('Newton iterations to search for any root near',F12.6)", x);
  for (size_t iteration = 1; iteration <= kMostNewtonIterations; ++iteration) {
    // The offset of the central difference scales with x, and its floor keeps it from vanishing
    // when x is 0.
    const double h = std::max(std::abs(x) * 0.00001, 0.0000001);
    const std::optional<double> f = function(x);
    const std::optional<double> plus = function(x + h);
    const std::optional<double> minus = function(x - h);
    if (!f || !plus || !minus) {
      out.Line("('Newton iterations, Function not computable at ',A8,'=',F10.6)", range.label, x);
      out.Blank();
      return;
    }
    if (iteration == 1) {
      out.Line("('Iteration  ',A8,'  Function   Newton Step')", range.label);
      // Opposite signs on the two sides, or a 0 on one of them, put a root within h of the start.
      // This is tested in the first iteration only.
      if (*plus * *minus <= 0) {
        out.WriteOutputLine("Starting value is a root of the function.");
        return;
      }
    }
    const double slope = (*plus - *minus) / (2 * h);
    // A slope this flat would make the Newton step huge or undefined, so the search ends before
    // dividing by it.
    if (std::abs(slope) <= 0.0000001) {
      out.Blank();
      out.Line("('Newton iterations. Derivative=0 at ',A8,'=',F10.6,'. Must exit')", range.label,
               x);
      return;
    }
    const double step = -*f / slope;
    out.Line("(I5,F12.6,F12.6,F14.6)", iteration, x, *f, step);
    // Tested after the line is printed, so the trace includes the final, negligible step.
    if (std::abs(step) <= 0.000001) return;
    x += step;
  }
}

// Each bracket is scanned again; the root is the midpoint of the first change of sign.
std::vector<double> ReportRoots(Engine& engine, RangeFunction& function, const Range& range,
                                const std::vector<Root>& brackets) {
  Output& out = engine.out();
  std::vector<double> roots;
  std::vector<std::pair<double, double>> found;
  for (const Root& bracket : brackets) {
    double root = bracket.lower;
    if (bracket.upper > bracket.lower) {
      // The interval is divided as finely as the whole range was. With 11 points over 0 to 5, the
      // bracket 1 to 1.5 is scanned in steps of 0.05; a root at 1.22 shows up between 1.20 and
      // 1.25 and is reported as 1.225.
      const double step = (bracket.upper - bracket.lower) / static_cast<double>(range.count - 1);
      std::optional<double> before = function(bracket.lower);
      // Stands as the answer if the scan meets a point that cannot be computed before it meets a
      // change of sign.
      root = 0.5 * (bracket.lower + bracket.upper);
      for (size_t i = 1; i < range.count && before; ++i) {
        const double x = bracket.lower + static_cast<double>(i) * step;
        const std::optional<double> f = function(x);
        if (!f) break;
        if (*f == 0 || *f * *before < 0) {
          root = *f == 0 ? x : x - 0.5 * step;
          break;
        }
        before = f;
      }
    }
    // Evaluated afresh because the midpoint was not itself a scanned point; here, unlike in the
    // scan, a failure ends the command.
    const std::optional<double> at = function(root);
    if (!at) FailToCompute(engine);
    roots.push_back(root);
    found.emplace_back(root, *at);
  }
  out.Blank();
  out.Line("('Found',I3,' roots in the range ',A8,'=',F10.4,' to ',F10.4)", brackets.size(),
           range.label, range.lower, range.upper);
  out.WriteOutputLine("|---Interval Limits---|    Root=Midpoint      F(root)");
  for (size_t r = 0; r < brackets.size(); ++r) {
    out.Line("(F10.5,F13.5,F15.5,F17.8)", brackets[r].lower, brackets[r].upper, found[r].first,
             found[r].second);
  }
  return roots;
}

// ;Keep=name keeps the points of the grid and ;Res=name the function's values, in the first rows of
// the data.
void KeepGrid(Engine& engine, const ModelOptions& options, const Grid& grid) {
  const auto keep = [&](const OptionText& name, VectorView values) {
    // An option that is absent or has an empty name creates no variable.
    if (!name || name->empty()) return;
    const VariableId variable = GetOrCreateVariable(engine, *name);
    for (size_t r = 0; r < values.size(); ++r) engine.data().SetDataCell(r, variable, values[r]);
  };
  keep(options.predictions.fitted, grid.x);
  keep(options.predictions.residuals, grid.f);
}

// ;List: the points of the grid and the function's values there.
void ListGrid(Engine& engine, const ModelOptions& options, const Range& range, const Grid& grid) {
  Output& out = engine.out();
  if (!options.predictions.list || out.is_off()) return;
  out.WriteResultsPageHeader();
  out.Line("('  Point',6X,A8,8X,A8)", range.label, "FUNCTION");
  for (size_t r = 0; r < grid.x.size(); ++r) out.Line("(I7,2G16.7)", r + 1, grid.x[r], grid.f[r]);
}

// Listing and keeping the grid happen here as well, so FINTEGRATE, contour plots and a SOLVE that
// does not plot do neither.
void PlotFunction(Engine& engine, const ModelOptions& options, const Range& range, const Grid& grid,
                  const std::vector<double>& roots) {
  ListGrid(engine, options, range, grid);
  KeepGrid(engine, options, grid);
  PlotDescription plot;
  const std::string text = options.user_model->function.value_or("");
  // A function text too long for a title gives way to a fixed one, and so does an empty text.
  plot.title = text.size() > kLongestTitle ? "User Defined Function" : text;
  if (plot.title.empty()) plot.title = "Plot of User Defined Function";
  plot.x_axis.label = range.label;
  plot.y_axis.label = "Function";
  plot.series.push_back({.name = "Function", .x = grid.x, .y = grid.f});
  if (!roots.empty() && roots.size() <= kMostMarkedRoots) plot.x_axis.marks = roots;
  ApplyPlotOptions(engine, options, plot);
  // The ends of the axis of ;Endpoints= hold only if the whole range lies within them.
  if (plot.x_axis.range &&
      (range.lower < plot.x_axis.range->lower || range.upper > plot.x_axis.range->upper)) {
    plot.x_axis.range.reset();
  }
  SendLinePlot(engine, plot);
}

// The function over the P x P points of the two ranges, a row for each point of the first.
Matrix FillTable(Engine& engine, RangeFunction& function, const Range& first, const Range& second) {
  Matrix table(first.count, second.count);
  for (size_t i = 0; i < first.count; ++i) {
    for (size_t j = 0; j < second.count; ++j) {
      // Sets the second parameter before the call, which itself sets only the first.
      function.Set(second.parameter, second.lower + static_cast<double>(j) * second.step);
      const std::optional<double> f = function(first.lower + static_cast<double>(i) * first.step);
      if (!f) FailToCompute(engine);
      table(i, j) = *f;
    }
  }
  return table;
}

// The contours of the table at levels evenly spaced between its least and largest values, each a
// series of segments (marching squares: the level is crossed linearly along the edges of each cell)
// broken by points that are not finite.
void PlotContours(Engine& engine, const ModelOptions& options, const Range& first,
                  const Range& second, const Matrix& table) {
  const auto [least, largest] = std::ranges::minmax(table.elements());
  PlotDescription plot;
  const std::string text = options.user_model->function.value_or("");
  plot.title =
      text.empty() || text.size() > kLongestTitle ? "Contours of User Defined Function" : text;
  plot.x_axis.label = first.label;
  plot.y_axis.label = second.label;
  plot.x_axis.range = PlotRange{first.lower, first.upper};
  plot.y_axis.range = PlotRange{second.lower, second.upper};
  const auto x = [&](double i) { return first.lower + i * first.step; };
  const auto y = [&](double j) { return second.lower + j * second.step; };
  constexpr double kBreak = std::numeric_limits<double>::quiet_NaN();
  // A table with one value throughout has no contours, so no level is tried.
  for (size_t level = 1; level <= kContourLevels && largest > least; ++level) {
    // Dividing by one more than the number of levels leaves out both ends: a table from 0 to 11
    // gets the levels 1, 2, ... 10.
    const double c = least + (largest - least) * static_cast<double>(level) /
                                 static_cast<double>(kContourLevels + 1);
    PlotSeries series{.name = format::Text("(G11.4)", c)};
    for (size_t i = 0; i + 1 < first.count; ++i) {
      for (size_t j = 0; j + 1 < second.count; ++j) {
        // The corners in turn around the cell, and the crossings of the edges between them.
        const std::pair<size_t, size_t> corners[] = {
            {i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
        std::vector<std::pair<double, double>> crossings;
        for (size_t e = 0; e < 4; ++e) {
          const auto [ia, ja] = corners[e];
          const auto [ib, jb] = corners[(e + 1) % 4];
          const double fa = table(ia, ja) - c;
          const double fb = table(ib, jb) - c;
          // A corner exactly on the level counts as above it, so every corner has one side and a
          // cell has 0, 2 or 4 crossings. It also means that fa and fb differ below, and the
          // division cannot be by 0.
          if ((fa < 0) == (fb < 0)) continue;
          // The share of the edge at which the level is reached: fa = -1 and fb = 3 give 0.25, a
          // quarter of the way from a to b. The indices are converted before they are subtracted
          // because two of the four edges run backwards, and an unsigned difference would wrap
          // around.
          const double t = fa / (fa - fb);
          crossings.emplace_back(
              x(static_cast<double>(ia) + t * (static_cast<double>(ib) - static_cast<double>(ia))),
              y(static_cast<double>(ja) + t * (static_cast<double>(jb) - static_cast<double>(ja))));
        }
        // Two crossings make one segment; four (a saddle) two, which cut off the corners that lie
        // on the other side of the level than the centre.
        const double centre =
            (table(i, j) + table(i + 1, j) + table(i + 1, j + 1) + table(i, j + 1)) / 4;
        // Unturned, the segments cut off the second and fourth corners; turned, the first and
        // third. At level 5, corners 8, 2, 8, 2 have centre 5, on the side of the 8s, and the 2s
        // are cut off. Corners 8, 0, 8, 0 have centre 4, so the pairing turns and the 8s are cut
        // off.
        const bool turn = crossings.size() == 4 && (centre < c) != (table(i, j) < c);
        for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
          const auto& from = crossings[turn ? (k + 3) % 4 : k];
          const auto& to = crossings[turn ? k : k + 1];
          // Each segment adds three points, the last a NaN, so that the line is not drawn on to
          // the next segment.
          series.x.insert(series.x.end(), {from.first, to.first, kBreak});
          series.y.insert(series.y.end(), {from.second, to.second, kBreak});
        }
      }
    }
    if (!series.x.empty()) plot.series.push_back(std::move(series));
  }
  plot.legend.title = "Function";
  SendLinePlot(engine, options, std::move(plot));
}

// The trapezoid rule on the grid, the rules of Laguerre and Hermite, or the mean of the draws.
void Integrate(Engine& engine, const ModelOptions& options, const Range& range, const Grid& grid) {
  using enum IntegrationRule;
  const IntegrationRule rule = options.user_model->integration;
  const size_t n = grid.x.size();
  double integral = 0;
  ReportLines box = ReportLines::StartFramedBox(0, kIntegralBoxWidth);
  box.AddText("Function integration:");
  if (range.points == Points::Draws) {
    // The draws are standard normal, so this mean estimates the function's expectation under that
    // distribution, not an area between limits.
    for (const double f : grid.f) integral += f / static_cast<double>(n);
    box.AddLine("('Monte Carlo integral with',I5,' draws')", n);
  } else if (range.points == Points::Grid) {
    // The end points count half and the interior ones in full. For f = x at 11 points over 0 to 1
    // the ends give 0.05 and the interior 0.45, in all 0.5.
    integral = range.step * (grid.f[0] + grid.f[n - 1]) / 2;
    for (size_t i = 1; i + 1 < n; ++i) integral += range.step * grid.f[i];
    box.AddLine("('Grid is',I5,' points in [',F10.3,' to ',F10.3,']')", n, range.lower,
                range.upper);
  } else {
    for (size_t i = 0; i < n; ++i) {
      const double x = grid.x[i];
      // The weights of these rules already contain exp(-x) or exp(-x * x), and the weighted
      // variants multiply it away to integrate the function as written. For exp(-x),
      // WeightedLaguerre reduces each term to its weight, and the sum is 1; plain Laguerre
      // integrates exp(-2x) instead, which is 0.5.
      const double factor = rule == WeightedLaguerre  ? std::exp(x)
                            : rule == WeightedHermite ? std::exp(x * x)
                                                      : 1.0;
      integral += range.rule.weights[i] * grid.f[i] * factor;
    }
    const bool laguerre = range.points == Points::Laguerre;
    box.AddLine("(A8,1X,'quadrature;',I3,' pts from ',A4,' to +inf')",
                laguerre ? "Laguerre" : "Hermite ", n, laguerre ? "   0" : "-inf");
  }
  box.AddLine("('Value of the integral is',F16.5)", integral);
  box.AddBoxRule();
  engine.out().WriteResultsPageHeader();
  engine.out().FlushReportLines(box);
  ScalarTable& scalars = engine.scalars();
  // The result takes over an existing slot of the scalar table, under a new name, and replaces the
  // value held there.
  scalars.Rename(scalar::kLmda, "INTEGRAL");
  scalars[scalar::kLmda] = integral;
}

}  // namespace

// Shared by the plot, root and integral commands, which part ways only after the function has been
// set up and found computable at its start values.
void RunFunctionRange(Engine& engine, const ModelOptions& options) {
  const bool integral = options.code == ModelCode::FunctionIntegral;
  const bool solve = options.code == ModelCode::Solve;
  const UserModelOptions& user = *options.user_model;
  // FINTEGRATE may do without a main function if numbered functions are given; the last of them is
  // then the integrand. A main function that is given but empty does not qualify and is refused
  // below.
  const bool numbered = integral && !user.function && !user.functions.empty();
  if (!numbered && (!user.function || user.function->empty())) {
    Fail(engine, Message::FunctionMissing,
         "MINIMIZE/MAXIMIZE needs function definition with ;FCN=...");
  }
  UserFunctionSetup setup = SetUpUserFunctions(engine, options, numbered);
  // Must precede the construction of UserFunctions, which is made from this specification.
  if (numbered) setup.specification.main_function = setup.specification.functions.size() - 1;
  const Range range = SetUpRange(engine, options, setup.specification, setup.start);
  const UserFunctions functions(engine, setup.specification);
  RangeFunction function(engine, options, functions, setup.start, range.parameter);

  // A function that fails at its own start values ends the command here, before any search, table
  // or grid is begun.
  if (!function(setup.start[range.parameter])) FailToCompute(engine);
  if (options.code == ModelCode::FunctionPlot && user.contour_plot) {
    const Range second = SetUpSecondRange(engine, options, setup.specification, setup.start, range);
    return PlotContours(engine, options, range, second, FillTable(engine, function, range, second));
  }
  // Replicate passes skip the Newton trace, which yields nothing but printed lines; the roots are
  // still found from the grid.
  if (solve && !engine.run().IsReplicatePass()) {
    SearchByNewton(engine, function, range, setup.start[range.parameter]);
  }
  const Grid grid = FillGrid(engine, function, range);
  std::vector<double> roots;
  if (solve) roots = ReportRoots(engine, function, range, FindBrackets(grid));
  if (integral) return Integrate(engine, options, range, grid);
  // FPLOT always draws, while SOLVE draws only on request.
  if (!solve || user.plot_solution) PlotFunction(engine, options, range, grid, roots);
}

}  // namespace rorode
