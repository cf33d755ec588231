// Each unit's inefficiency E[u|e] and efficiency exp(-E[u|e]), for every form of the frontier: the
// listing, the variables that the command names and the confidence bounds.
#pragma once

#include "count_survival/frontier/frontier_model.h"

namespace rorode {

// The units are the groups of a panel form, else the observations.
void EstimateInefficiencies(Engine& engine, const ModelOptions& options,
                            const FrontierProblem& problem, const FrontierResult& result);

// The variables of ;Eff, ;Techeff or ;Costeff, ;Res and the bounds of ;CI, or nothing.
bool WantsInefficiencies(const ModelOptions& options);

}  // namespace rorode
