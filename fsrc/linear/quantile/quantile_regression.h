// QREG and QCREG: regression quantiles of a continuous variable and of a count.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateQuantileRegression(Engine& engine, const ModelOptions& options);

}  // namespace rorode
