// The fixed-effects frontiers of a panel that are not fitted by the road of the other forms.
#pragma once

#include "count_survival/frontier/frontier_model.h"
#include "estimation/held_equation.h"

namespace rorode {

// ;FEM;MoM: the within regression, and su and sv from the moments of its residuals.
void EstimateMomentsFrontier(Engine& engine, const ModelOptions& options);

// ;PDE: the slopes and scales by the simulated likelihood of differences within the groups, from
// the pooled fit.
void EstimatePairwiseDifferenceFrontier(Engine& engine, const ModelOptions& options,
                                        const FrontierProblem& problem,
                                        const FrontierResult& pooled);

// ;Selection: the frontier of the observations that the held probit selects, from least squares on
// them. `everyone` counts the observations before the selection.
void EstimateSelectionFrontier(Engine& engine, const ModelOptions& options,
                               const FrontierProblem& problem, const HeldSelectionEquation& held,
                               size_t everyone);

// The box and table of a fitted form, what it keeps, and each unit's inefficiency.
void ReportFrontier(Engine& engine, const ModelOptions& options, const FrontierProblem& problem,
                    const FrontierResult& result);

}  // namespace rorode
