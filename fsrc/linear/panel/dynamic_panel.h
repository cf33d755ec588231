// REGRESS;DPD: the panel regression with a lagged dependent variable, by two-step GMM.
#pragma once

#include "linear/panel/panel.h"

namespace rorode {

void EstimateDynamicPanelGmm(const PanelTask& task);

}  // namespace rorode
