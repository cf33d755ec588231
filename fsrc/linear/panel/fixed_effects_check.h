// The check of the data before a fixed-effects model that cannot leave a regressor out.
#pragma once

#include "criteria/group_layout.h"
#include "criteria/series.h"

namespace rorode {

class Engine;

// The regressors that do not vary within the groups. If there are any, the user is told that the
// model cannot be fitted.
std::vector<size_t> CheckFixedEffectsData(Engine& engine, const SeriesList& x,
                                          const GroupLayout& groups);

}  // namespace rorode
