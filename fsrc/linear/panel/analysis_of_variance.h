// A panel without regressors: the variation of y within and between the groups.
#pragma once

#include "linear/panel/panel.h"

namespace rorode {

// Prints the one-way analysis of variance, or the short table of DSTAT;Panel, and keeps GRPMEANS.
// With ;Res or ;Keep it only keeps the deviations or the group means.
void AnalyseVarianceOfPanel(const PanelTask& task);

}  // namespace rorode
