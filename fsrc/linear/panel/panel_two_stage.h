// Two-stage least squares on a panel: within, random effects, first differences, group means, or an
// unrestricted covariance of the periods.
#pragma once

#include "linear/panel/panel.h"

namespace rorode {

void EstimatePanelInstrumentalVariables(const PanelTask& task);

}  // namespace rorode
