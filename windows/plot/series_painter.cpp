/*
 * Draws series, legend keys and box plots on a canvas, cutting them to the frame by arithmetic
 * before they reach it. DrawSeries turns values into page points through Frame, makes a Look from
 * the pen and the place, and draws by style. Lines are cut by Clip and then reduced by Thinned.
 * DrawKey must be given the same place as DrawSeries, or the legend will not match the data.
 */
#include "plot/series_painter.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace rorode::plot {
namespace {

constexpr double kSymbolRadius = 3;
constexpr double kLargestBubble = 14;

std::string_view ColourOf(PlotColour colour) {
  constexpr std::string_view kInOrderOfNames[] = {"#c8372d", "#1b8a5a", "#1f5fa8", "#d9b300",
                                                  "#e07b00", "#7b4ba0", kInk};
  // The array must follow the order of PlotColour, as the enumerator is the index.
  return kInOrderOfNames[static_cast<size_t>(colour)];
}

std::span<const double> DashesOf(PenPattern pattern) {
  // Static, because the returned spans still point into these arrays after the call.
  static constexpr double kDash[] = {5, 2.5};
  static constexpr double kDot[] = {1.2, 1.8};
  static constexpr double kDashDot[] = {6, 2, 1.2, 2};
  const std::span<const double> in_order_of_names[] = {{}, kDash, kDot, kDashDot};
  return in_order_of_names[static_cast<size_t>(pattern)];
}

struct Look {
  Look(const PlotPen& pen, size_t place) {
    constexpr size_t kPatterns = 4;
    constexpr size_t kMarkers = 5;
    constexpr double kUsualWidth = 1.7;
    // Place 6 gets marker 1, and pattern 2 if the pen names none. As 4 and 5 share no factor, a
    // pair of usual pattern and marker comes back after 20 places.
    line = {ColourOf(pen.colour.value_or(UsualColour(place))), pen.width ? *pen.width : kUsualWidth,
            DashesOf(pen.pattern.value_or(static_cast<PenPattern>(place % kPatterns)))};
    marker = static_cast<Marker>(place % kMarkers);
  }

  Fill tint() const { return {line.colour, 0.45}; }
  Stroke outline() const { return {line.colour, 0.8}; }

  Stroke line;
  Marker marker;
};

bool CanBeDrawn(Point point) { return IsDrawable(point.x) && IsDrawable(point.y); }

Point Nearest(const Rectangle& area, Point point) {
  return {std::clamp(point.x, area.left, area.right), std::clamp(point.y, area.top, area.bottom)};
}

// The method of Liang and Barsky.
std::optional<std::pair<Point, Point>> Clip(const Rectangle& area, Point from, Point to) {
  if (area.Contains(from) && area.Contains(to)) return {{from, to}};
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  double enters = 0;
  double leaves = 1;
  // A pair holds the movement towards one edge and the distance to it, negative when `from` lies
  // beyond. From x = -50 to 150 in an area from 0 to 100, the left edge gives 0.25 and the right
  // edge 0.75, so x runs from 0 to 100.
  for (const auto& [speed, distance] :
       {std::pair{-dx, from.x - area.left}, std::pair{dx, area.right - from.x},
        std::pair{-dy, from.y - area.top}, std::pair{dy, area.bottom - from.y}}) {
    // Parallel to the edge and beyond it, so no part can be seen.
    if (speed == 0 && distance < 0) return std::nullopt;
    if (speed < 0) enters = std::max(enters, distance / speed);
    if (speed > 0) leaves = std::min(leaves, distance / speed);
  }
  if (enters > leaves) return std::nullopt;
  // Rounding could put an end just outside the area, hence Nearest.
  const auto at = [&](double t) { return Nearest(area, {from.x + t * dx, from.y + t * dy}); };
  return {{at(enters), at(leaves)}};
}

// Of consecutive points in one thin column only the first, the extremes and the last can be seen.
std::vector<Point> Thinned(std::span<const Point> line) {
  constexpr double kColumn = 0.25;
  std::vector<Point> kept;
  for (auto first = line.begin(); first != line.end();) {
    // The first point is at distance zero from itself, so a column is never empty and the loop
    // moves on.
    const auto end = std::find_if(
        first, line.end(), [&](Point point) { return std::abs(point.x - first->x) > kColumn; });
    const auto [top, bottom] = std::ranges::minmax_element(first, end, {}, &Point::y);
    // The set sorts the iterators and drops duplicates, so the points keep their order along the
    // line. Heights 5, 9, 2, 7, 4 in one column leave 5, 9, 2, 4.
    for (const auto point : std::set{first, top, bottom, end - 1}) kept.push_back(*point);
    first = end;
  }
  return kept;
}

std::vector<Point> PointsOf(const Frame& frame, const PlotSeries& series) {
  std::vector<Point> points(std::min(series.x.size(), series.y.size()));
  for (size_t i = 0; i < points.size(); ++i) points[i] = frame.At(series.x[i], series.y[i]);
  return points;
}

std::vector<Point> Staircase(std::span<const Point> points) {
  std::vector<Point> corners;
  for (const Point& point : points) {
    // (0, 5) and (10, 8) become (0, 5), (10, 5), (10, 8): the old height lasts until the new x.
    if (!corners.empty()) corners.push_back({point.x, corners.back().y});
    corners.push_back(point);
  }
  return corners;
}

// Crowded points are smaller, and those that would fall on one another are drawn once.
void DrawPoints(Canvas& canvas, const Rectangle& area, std::span<const Point> points,
                std::span<const double> sizes, const Look& look) {
  // The added one avoids a division by zero when there are no points. In an area of 600 by 400 the
  // full radius lasts up to about 740 points.
  const double room = area.width() * area.height() / static_cast<double>(points.size() + 1);
  const double radius = std::clamp(std::sqrt(room) / 6, 1.2, kSymbolRadius);
  const bool bubbles = !sizes.empty() && sizes.size() == points.size();
  const double largest = bubbles ? std::ranges::max(sizes) : 0;
  // The spare columns leave room for rounding up: a width of 600.6 can give pixel 601, the last of
  // 602.
  const auto columns = static_cast<size_t>(area.width()) + 2;
  std::vector<bool> taken(columns * (static_cast<size_t>(area.height()) + 2));
  std::vector<Symbol> symbols;
  for (size_t i = 0; i < points.size(); ++i) {
    if (!area.Contains(points[i])) continue;
    if (bubbles) {
      // A quarter of the largest size gets half the radius, 7, so that the symbol's area shows the
      // size. Zero and NaN fail the test below and are left out.
      const double share = sizes[i] / largest;
      if (share > 0 && share <= 1)
        symbols.push_back({points[i], kLargestBubble * std::sqrt(share)});
      continue;
    }
    const size_t pixel = static_cast<size_t>(points[i].y - area.top + 0.5) * columns +
                         static_cast<size_t>(points[i].x - area.left + 0.5);
    if (!taken[pixel]) symbols.push_back({points[i], radius});
    taken[pixel] = true;
  }
  canvas.DrawSymbols(symbols, look.marker, look.tint(), radius > 2 ? look.outline() : Stroke());
}

void DrawClippedRectangle(Canvas& canvas, const Rectangle& area, Point a, Point b,
                          const Look& look) {
  if (!CanBeDrawn(a) || !CanBeDrawn(b)) return;
  // A rectangle wholly outside is flattened onto an edge here and then dropped by the next test.
  // NaN must be gone by now, as clamping would not remove it.
  a = Nearest(area, a);
  b = Nearest(area, b);
  if (a.x == b.x || a.y == b.y) return;
  canvas.DrawRectangle(
      {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}, look.tint(),
      look.outline());
}

void DrawBars(Canvas& canvas, const Frame& frame, const PlotSeries& bars, const Look& look) {
  const std::vector<double> widths = BarWidths(bars);
  for (size_t i = 0; i < std::min(bars.x.size(), bars.y.size()); ++i) {
    // On an axis from 10 to 20 the base at zero lies below the frame, and the bar is cut to start
    // at the lower edge.
    DrawClippedRectangle(canvas, frame.area, frame.At(bars.x[i] - widths[i] / 2, 0),
                         frame.At(bars.x[i] + widths[i] / 2, bars.y[i]), look);
  }
}

void DrawStems(Canvas& canvas, const Frame& frame, std::span<const Point> points,
               const Look& look) {
  for (const Point& point : Thinned(points)) {
    DrawClippedLine(canvas, frame.area, std::array{Point{point.x, frame.Down(0)}, point},
                    {look.line.colour, 1});
  }
}

}  // namespace

void DrawClippedLine(Canvas& canvas, const Rectangle& area, std::span<const Point> points,
                     const Stroke& stroke) {
  std::vector<Point> piece;
  // Hands the piece over and leaves it empty for the next. It may run on an empty piece, and
  // DrawLine then gets no points.
  const auto finish_piece = [&] { canvas.DrawLine(Thinned(std::exchange(piece, {})), stroke); };
  for (size_t i = 1; i < points.size(); ++i) {
    const bool joined = CanBeDrawn(points[i - 1]) && CanBeDrawn(points[i]);
    const auto visible = joined ? Clip(area, points[i - 1], points[i]) : std::nullopt;
    if (visible && piece.empty()) piece.push_back(visible->first);
    if (visible) piece.push_back(visible->second);
    // Leaving the area ends the piece, since the line may come back elsewhere. Points inside,
    // outside and inside give two pieces, with no stroke between exit and return.
    if (!visible || !area.Contains(points[i])) finish_piece();
  }
  finish_piece();
}

void DrawSeries(Canvas& canvas, const Frame& frame, const PlotSeries& series, size_t place) {
  const Look look(series.pen, place);
  std::vector<Point> points = PointsOf(frame, series);
  switch (series.style) {
    case SeriesStyle::Bars:
      return DrawBars(canvas, frame, series, look);
    case SeriesStyle::Steps:
      return DrawClippedLine(canvas, frame.area, Staircase(points), look.line);
    case SeriesStyle::Line:
      // A line of one point would show nothing, so it goes on to be drawn as a symbol.
      if (points.size() > 1) return DrawClippedLine(canvas, frame.area, points, look.line);
      break;
    case SeriesStyle::LineAndPoints:
      DrawClippedLine(canvas, frame.area, points, look.line);
      break;
    case SeriesStyle::Stems:
      // Thinned compares heights, and NaN has no order among them.
      std::erase_if(points, [](Point point) { return !CanBeDrawn(point); });
      DrawStems(canvas, frame, points, look);
      break;
    case SeriesStyle::Points:
      break;
  }
  DrawPoints(canvas, frame.area, points, series.sizes, look);
}

void DrawKey(Canvas& canvas, const Rectangle& area, const PlotSeries& series, size_t place,
             SeriesStyle style) {
  using enum SeriesStyle;
  const Look look(series.pen, place);
  if (style == Bars) return canvas.DrawRectangle(area, look.tint(), look.outline());
  const Point centre = area.centre();
  // LineAndPoints passes both this test and the next, so its key has a line and a symbol.
  if (style != Points && style != Stems) {
    canvas.DrawLine({area.left, centre.y}, {area.right, centre.y}, look.line);
  }
  if (style != Line && style != Steps) {
    canvas.DrawSymbols(std::array{Symbol{centre, kSymbolRadius}}, look.marker, look.tint(),
                       look.outline());
  }
}

void DrawBox(Canvas& canvas, const Frame& frame, const BoxAndWhiskers& box) {
  constexpr double kWidestHalf = 45;
  const Look look({.colour = box.colour}, 0);
  const double x = frame.Across(box.position);
  // 0.3 to either side leaves a gap between boxes that stand one unit apart.
  const double half = std::min(frame.Across(box.position + 0.3) - x, kWidestHalf);
  const auto draw = [&](double left, double from, double right, double to, double width) {
    DrawClippedLine(canvas, frame.area,
                    std::array{Point{left, frame.Down(from)}, Point{right, frame.Down(to)}},
                    {kInk, width});
  };
  DrawClippedRectangle(canvas, frame.area, {x - half, frame.Down(box.lower_quartile)},
                       {x + half, frame.Down(box.upper_quartile)}, look);
  // Drawn after the rectangle, so that the tint does not cover the median.
  draw(x - half, box.median, x + half, box.median, 2);
  draw(x, box.lower_whisker, x, box.lower_quartile, 1);
  draw(x, box.upper_quartile, x, box.upper_whisker, 1);
  for (const double end : {box.lower_whisker, box.upper_whisker}) {
    draw(x - half / 2, end, x + half / 2, end, 1);
  }
  std::vector<Point> outliers;
  for (const double value : box.outliers) outliers.push_back({x, frame.Down(value)});
  DrawPoints(canvas, frame.area, outliers, {}, look);
}

}  // namespace rorode::plot
