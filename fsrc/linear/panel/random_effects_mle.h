// The random-effects regression by maximum likelihood.
#pragma once

#include "linear/panel/variance_components.h"

namespace rorode {

// Starts from the coefficients b, whose constant comes last, and reports and stores the model.
// ;Hf1 and ;Hf2 make e(i,t) and u(i) heteroscedastic. Weights are not used.
void EstimateRandomEffectsByMl(const PanelTask& task, VectorView b,
                               const VarianceComponents& start);

}  // namespace rorode
