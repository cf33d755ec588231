// Swamy's random coefficients model: each group has its own coefficients beta + v(i), with
// Var[v(i)] = Gamma, estimated from the groups' least squares fits.
#pragma once

#include "linear/panel/panel.h"

namespace rorode {

// The panel's regressors are those of the command, ONE among them if it is listed, with those of
// ;Nonrandom= last.
void EstimateRandomCoefficients(const PanelTask& task);

}  // namespace rorode
