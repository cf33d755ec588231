// PLOT, PPLOT, MPLOT and SPLOT.
#pragma once

#include <span>

#include "common/plot_description.h"
#include "numerics/matrix.h"

namespace rorode {

void RunPlotCommand(Engine& engine, const ModelOptions& options);
void RunMatrixPlotCommand(Engine& engine, const ModelOptions& options);
void RunScatterMatrixCommand(Engine& engine, const ModelOptions& options);

// Where data rows lie on an axis of time: at their dates, in years, or else at their numbers.
struct TimeLine {
  TimeLine(Engine& engine, std::span<const size_t> rows);

  PlotAxis axis;
  Vector times;
};

}  // namespace rorode
