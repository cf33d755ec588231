// The data of a plot, drawn within its frame.
#pragma once

#include "plot/canvas.h"
#include "plot/scale.h"

namespace rorode::plot {

// Where values fall on the page.
struct Frame {
  Rectangle area;
  Scale x;
  Scale y;

  double Across(double value) const { return area.left + x.Fraction(value) * area.width(); }
  double Down(double value) const { return area.bottom - y.Fraction(value) * area.height(); }
  Point At(double x_value, double y_value) const { return {Across(x_value), Down(y_value)}; }
};

// The parts of a line that lie within the area. A point that cannot be drawn breaks the line.
void DrawClippedLine(Canvas& canvas, const Rectangle& area, std::span<const Point> points,
                     const Stroke& stroke);

// The series' place in its plot chooses whatever its pen leaves open. The choices differ in
// pattern and shape as well as in colour, so that they survive printing in grey.
void DrawSeries(Canvas& canvas, const Frame& frame, const PlotSeries& series, size_t place);
// What stands for the series in a legend.
void DrawKey(Canvas& canvas, const Rectangle& area, const PlotSeries& series, size_t place,
             SeriesStyle style);

void DrawBox(Canvas& canvas, const Frame& frame, const BoxAndWhiskers& box);

}  // namespace rorode::plot
