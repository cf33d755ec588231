/*
 * Draws a pair of axes and its data inside a cell. The constructor fixes the font size and the two
 * scales; margins() then estimates the room for labels, and Draw() takes margins from its caller,
 * so that several charts can share them. Draw() cuts the frame out of the cell and joins it to the
 * scales in a Frame, which turns values into pixels. What comes later covers what came before:
 * background, data, axes, legend.
 */
#include "plot/chart.h"

#include <algorithm>
#include <array>

#include "plot/legend.h"

namespace rorode::plot {
namespace {

constexpr double kTickLength = 5;
constexpr double kGap = 4;
constexpr Stroke kAxisStroke{kInk, 0.9};
constexpr Stroke kGridStroke{"#dddddd", 0.8};
constexpr Stroke kMarkStroke{"#777777", 1};

void DrawVerticalRule(Canvas& canvas, const Frame& frame, double x, const Stroke& stroke) {
  const Rectangle& area = frame.area;
  const double across = frame.Across(x);
  DrawClippedLine(canvas, area, std::array{Point{across, area.top}, Point{across, area.bottom}},
                  stroke);
}

void DrawHorizontalRule(Canvas& canvas, const Frame& frame, double y, const Stroke& stroke) {
  const Rectangle& area = frame.area;
  const double down = frame.Down(y);
  DrawClippedLine(canvas, area, std::array{Point{area.left, down}, Point{area.right, down}},
                  stroke);
}

void DrawBackground(Canvas& canvas, const Frame& frame, const PlotDescription& plot) {
  const Rectangle& area = frame.area;
  if (plot.shaded) {
    // Cut to the frame. A band quite outside ends up reversed and is skipped: in a frame from 50
    // to 450, one from -20 to 30 gives left 50 and right 30.
    const double left = std::max(frame.Across(plot.shaded->lower), area.left);
    const double right = std::min(frame.Across(plot.shaded->upper), area.right);
    if (left < right) canvas.DrawRectangle({left, area.top, right, area.bottom}, {"#ececec"});
  }
  if (plot.grid) {
    for (const PlotTick& x : frame.x.ticks) DrawVerticalRule(canvas, frame, x.value, kGridStroke);
    for (const PlotTick& y : frame.y.ticks) DrawHorizontalRule(canvas, frame, y.value, kGridStroke);
  }
  for (const double x : plot.x_axis.marks) DrawVerticalRule(canvas, frame, x, kMarkStroke);
  for (const double y : plot.y_axis.marks) DrawHorizontalRule(canvas, frame, y, kMarkStroke);
  if (plot.diagonal) {
    // The line y = x over the x range; its ends may lie outside the y range, hence the clipping.
    const auto [lower, upper] = frame.x.range;
    DrawClippedLine(canvas, area, std::array{frame.At(lower, lower), frame.At(upper, upper)},
                    kMarkStroke);
  }
}

}  // namespace

// The heading is kept as a view, so its characters must outlive the chart as well. The figure
// passed to each scale grows with the cell but has a floor: 800 across passes 8, 250 passes 3.
Chart::Chart(const PlotDescription& plot, const Rectangle& cell, std::string_view heading)
    : plot_(plot),
      cell_(cell),
      heading_(heading),
      font_size_(cell.width() < 300 ? 11 : 13),
      x_(HorizontalScale(plot, std::max(cell.width() / 100, 3.0))),
      y_(VerticalScale(plot, std::max(cell.height() / 65, 3.5))) {}

double Chart::WidestLabel(const Scale& scale) const {
  double widest = 0;
  for (const PlotTick& tick : scale.ticks) {
    widest = std::max(widest, TextWidth(tick.label, font_size_));
  }
  return widest;
}

// Names that do not fit side by side are slanted. Numbers are thinned out instead.
bool Chart::SlantsLabels() const {
  constexpr double kFramedShare = 0.8;
  // Judged by the cell, because margins() needs the answer before there is a frame. Ten names, the
  // widest 40, need 440: they slant in a cell 500 wide, where the limit is 400, but not in one 600
  // wide.
  return !plot_.x_axis.ticks.empty() &&
         (WidestLabel(x_) + kGap) * x_.ticks.size() > kFramedShare * cell_.width();
}

Margins Chart::margins() const {
  const auto line_for = [&](std::string_view text) { return text.empty() ? 0 : 1.8 * font_size_; };
  // A label at 45 degrees reaches down about 0.7 of its length.
  const double labels_below = font_size_ + (SlantsLabels() ? 0.7 * WidestLabel(x_) : 0);
  const double left = line_for(plot_.y_axis.label) + WidestLabel(y_) + kTickLength + 2 * kGap;
  const double bottom = line_for(plot_.x_axis.label) + labels_below + kTickLength + 2 * kGap;
  // The left and lower margins stop at half the cell, so long names cannot use up the frame.
  return {std::min(left, cell_.width() / 2), 2 * kGap + line_for(heading_), font_size_,
          std::min(bottom, cell_.height() / 2)};
}

void Chart::Draw(Canvas& canvas, const Margins& margins) const {
  const Rectangle area{cell_.left + margins.left, cell_.top + margins.top,
                       cell_.right - margins.right, cell_.bottom - margins.bottom};
  const Frame frame{area, x_, y_};
  DrawBackground(canvas, frame, plot_);
  for (const BoxAndWhiskers& box : plot_.boxes) DrawBox(canvas, frame, box);
  for (size_t place = 0; place < plot_.series.size(); ++place) {
    DrawSeries(canvas, frame, plot_.series[place], place);
  }
  canvas.DrawRectangle(area, {}, kAxisStroke);
  DrawHorizontalAxis(canvas, frame);
  DrawVerticalAxis(canvas, frame);
  DrawLegendInside(canvas, plot_, area);
  canvas.DrawText({area.centre().x, area.top - 2 * kGap}, heading_,
                  {font_size_ + 1, Anchor::Middle}, area.width());
}

void Chart::DrawHorizontalAxis(Canvas& canvas, const Frame& frame) const {
  const bool slanted = SlantsLabels();
  const Font font{.size = font_size_,
                  .anchor = slanted ? Anchor::End : Anchor::Middle,
                  .angle = slanted ? -45.0 : 0.0};
  // Slanted labels lie side by side, so little more than the font size is enough between them.
  const double spacing = slanted ? 1.3 * font_size_ : WidestLabel(x_) + kGap;
  const double foot = frame.area.bottom + kTickLength;
  // Lets the first tick pass the test below.
  double last_labelled = -spacing;
  for (const PlotTick& tick : x_.ticks) {
    const double x = frame.Across(tick.value);
    canvas.DrawLine({x, frame.area.bottom}, {x, foot}, kAxisStroke);
    // Each tick has its mark, but labels are thinned: with a spacing of 44, ticks at 100, 130 and
    // 160 are labelled at 100 and 160.
    if (x - last_labelled < spacing) continue;
    canvas.DrawText({slanted ? x + kGap : x, foot + font_size_ + (slanted ? -2 : 1)}, tick.label,
                    font);
    last_labelled = x;
  }
  canvas.DrawText({frame.area.centre().x, cell_.bottom - 2 * kGap}, plot_.x_axis.label,
                  {font_size_ + 1, Anchor::Middle}, frame.area.width());
}

void Chart::DrawVerticalAxis(Canvas& canvas, const Frame& frame) const {
  const double tip = frame.area.left - kTickLength;
  for (const PlotTick& tick : y_.ticks) {
    const double y = frame.Down(tick.value);
    canvas.DrawLine({tip, y}, {frame.area.left, y}, kAxisStroke);
    // The base line is a third of the font size below the tick, which centres the figures on it.
    canvas.DrawText({tip - kGap, y + font_size_ / 3}, tick.label, {font_size_, Anchor::End});
  }
  // Turned to read upwards, so its room is the frame's height.
  canvas.DrawText({cell_.left + font_size_ + 2, frame.area.centre().y}, plot_.y_axis.label,
                  {.size = font_size_ + 1, .anchor = Anchor::Middle, .angle = -90},
                  frame.area.height());
}

}  // namespace rorode::plot
