// MEAN and TABLES: statistics of variables within groups of observations.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

// One table, with a row for each group and the mean of each variable.
void TabulateMeansByGroup(Engine& engine, const ModelOptions& options);

// A table for each variable, with a row for each stratum, cluster or group of a panel.
void TabulateStrataAndClusters(Engine& engine, const ModelOptions& options);

}  // namespace rorode
