// TSCS: feasible GLS for a few groups observed over many periods.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateTscsModel(Engine& engine, const ModelOptions& options);

}  // namespace rorode
