// Box plots and normal quantile plots.
#pragma once

#include "common/plot_description.h"
#include "statistics/described_data.h"

namespace rorode {

inline constexpr size_t kMostPlottedStrata = 100;

// The valid values of each variable in each stratum. Those that have none are said to be left out;
// if that is all of them, the command fails.
std::vector<ValidValues> PlottedDistributions(Engine& engine, const ModelOptions& options,
                                              const EstimationSample& sample);

// Tukey's boxes: the whiskers reach the last values within 1.5 box lengths of the quartiles.
PlotDescription BoxPlot(const std::vector<ValidValues>& distributions);

// The plots as panels of one, about as many across as down. A single plot stays as it is.
PlotDescription Tiled(std::vector<PlotDescription> plots);

void PlotBoxes(Engine& engine, const ModelOptions& options, const EstimationSample& sample);
void PlotNormalQuantiles(Engine& engine, const ModelOptions& options,
                         const EstimationSample& sample);

}  // namespace rorode
