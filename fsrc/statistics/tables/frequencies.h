// FREQ: how often each value of a variable occurs.
#pragma once

#include "criteria/series.h"
#include "statistics/described_data.h"

namespace rorode {

class Engine;
struct ModelOptions;

void TabulateFrequencies(Engine& engine, const ModelOptions& options);

// One table. `labels` stand for the lowest values.
void PrintFrequencies(Engine& engine, const Series& x, VectorView weights, WeightMeaning meaning,
                      const std::vector<std::string>& labels = {});

}  // namespace rorode
