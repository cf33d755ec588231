// MIMIC: multiple indicators and multiple causes of one latent variable, fitted by maximum
// simulated likelihood over the latent variable's normal term.
#pragma once

#include "estimation/fitted_model.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The recipe of MultipleIndicators: the mean of each indicator, "E[y1]" to "E[yM]", averaged over
// the latent variable's normal term by the Hermite rule of the points that the record keeps.
Predictions MimicPredictions(const ModelRecord& record, const SeriesList& inputs);

// MIMIC;Lhs=indicators;Rhs=causes;Model=list$, with a letter of R, P, L, C or T for each indicator.
void EstimateMimicModel(Engine& engine, const ModelOptions& options);

}  // namespace rorode
