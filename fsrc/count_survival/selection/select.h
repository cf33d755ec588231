// SELECT and the treatment effects regression; GROUPED with selection; SWITCH.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateSelectionModel(Engine& engine, const ModelOptions& options);
void EstimateGroupedSelectionRegression(Engine& engine, const ModelOptions& options);
void EstimateSwitchingRegression(Engine& engine, const ModelOptions& options);

}  // namespace rorode
