// SURE and 3SLS in their three forms.
#pragma once

namespace rorode {

class Engine;
struct ModelOptions;

// Chooses among the three by the lists of the command.
void EstimateSure(Engine& engine, const ModelOptions& options);

// Equations with their own regressors (;Eq1=, ...), by GLS or three-stage least squares.
void EstimateEquationSystem(Engine& engine, const ModelOptions& options);
// Equations with one list of regressors, restricted by ;Pattern=, by maximum likelihood.
void EstimateConstrainedSur(Engine& engine, const ModelOptions& options);
// One equation for each group of a balanced panel.
void EstimatePanelSure(Engine& engine, const ModelOptions& options);

}  // namespace rorode
