// POISSON, NEGBIN and GAMMA: the models of a count.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

void EstimateCountModel(Engine& engine, const ModelOptions& options);

}  // namespace rorode
