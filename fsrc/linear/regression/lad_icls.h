// The regressions that are mathematical programs: least absolute deviations, and least squares
// under inequalities. Their only covariance is that of the bootstrap (;Nbt=).
#pragma once

#include "estimation/linear_restrictions.h"
#include "linear/regression/regression.h"

namespace rorode {

// Least squares under the restrictions if there are any, and least absolute deviations if not.
void EstimateLadOrIcls(const RegressionTask& task,
                       const std::optional<LinearRestrictions>& restrictions);

}  // namespace rorode
