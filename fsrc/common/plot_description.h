// A plot as the engine hands it to the host: what it shows, and nothing of how it is drawn.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "numerics/matrix.h"

namespace rorode {

struct PlotAxis {
  struct Range {
    double low = 0;
    double high = 1;
  };

  std::string label;
  std::optional<Range> range;  // That of the data, unless it is given.
};

// Points that are joined in order.
struct PlotSeries {
  std::string name;
  Vector x;
  Vector y;
};

struct PlotDescription {
  std::string title;
  std::string subtitle;
  PlotAxis x_axis;
  PlotAxis y_axis;
  std::vector<PlotSeries> series;
};

}  // namespace rorode
