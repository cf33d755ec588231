// The key to the series of a plot.
#pragma once

#include "common/plot_description.h"
#include "plot/canvas.h"

namespace rorode::plot {

// Under the plot, in rows between `left` and `right`. Returns the height that it takes.
double DrawLegendBelow(Canvas& canvas, const PlotDescription& plot, double left, double right,
                       double top);

// In its corner of the frame, if the plot has given it one.
void DrawLegendInside(Canvas& canvas, const PlotDescription& plot, const Rectangle& frame);

}  // namespace rorode::plot
