// One pair of axes with its labels and its data: a whole plot, or one of its panels.
#pragma once

#include "common/plot_description.h"
#include "plot/canvas.h"
#include "plot/series_painter.h"

namespace rorode::plot {

// The room that labels take round a frame.
struct Margins {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

class Chart {
 public:
  // `cell` is all the room that it has. The plot must outlive it.
  Chart(const PlotDescription& plot, const Rectangle& cell, std::string_view heading = {});

  Margins margins() const;
  // Charts side by side take the same margins, so that their frames are in line.
  void Draw(Canvas& canvas, const Margins& margins) const;

 private:
  double WidestLabel(const Scale& scale) const;
  bool SlantsLabels() const;
  void DrawHorizontalAxis(Canvas& canvas, const Frame& frame) const;
  void DrawVerticalAxis(Canvas& canvas, const Frame& frame) const;

  const PlotDescription& plot_;
  Rectangle cell_;
  std::string_view heading_;
  double font_size_;
  Scale x_;
  Scale y_;
};

}  // namespace rorode::plot
