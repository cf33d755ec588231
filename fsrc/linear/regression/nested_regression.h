// REGRESS;Cluster=;Stratum=;MLE: random effects of clusters nested in strata.
#pragma once

#include "linear/regression/regression.h"

namespace rorode {

// Whether the command asks for the model. Fails if it also asks for something that it cannot do.
bool IsNestedEffectsRequest(Engine& engine, const ModelOptions& options);

// Maximum likelihood, starting from least squares.
ModelReport FitNestedEffects(const RegressionTask& task, const Regression& least_squares);

}  // namespace rorode
