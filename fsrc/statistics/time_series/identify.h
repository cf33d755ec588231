// IDENTIFY and SPECTRAL: a series described in the domains of time and of frequency.
#pragma once

#include <span>

#include "criteria/series.h"

namespace rorode {

class Engine;
struct ModelOptions;

void RunIdentifyCommand(Engine& engine, const ModelOptions& options);
void RunSpectralCommand(Engine& engine, const ModelOptions& options);

// The table of IDENTIFY, without its plot, for a series whose data rows are `rows`.
void PrintCorrelogram(Engine& engine, const ModelOptions& options, const Series& x,
                      std::span<const size_t> rows);

}  // namespace rorode
