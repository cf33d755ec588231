// The fixed-effects frontiers of a panel that are not fitted by the road of the other forms.
#pragma once

#include "count_survival/frontier/frontier_model.h"

namespace rorode {

// ;FEM;MoM: the within regression, and su and sv from the moments of its residuals.
void EstimateMomentsFrontier(Engine& engine, const ModelOptions& options);

// ;PDE: the slopes and scales by the simulated likelihood of differences within the groups, from
// the pooled fit.
void EstimatePairwiseDifferenceFrontier(Engine& engine, const ModelOptions& options,
                                        const FrontierProblem& problem,
                                        const FrontierResult& pooled);

}  // namespace rorode
