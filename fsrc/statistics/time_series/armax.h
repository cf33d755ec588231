// ARMAX: an ARIMA(p,d,q) model with regressors, fitted by conditional least squares.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateArmaxModel(Engine& engine, const ModelOptions& options);

}  // namespace rorode
