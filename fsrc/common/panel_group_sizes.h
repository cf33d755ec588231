// The groups that ;Pds declares, checked against the current sample.
#pragma once

#include <cstddef>
#include <vector>

namespace rorode {

class Engine;
struct Grouping;

enum class LargeGroups { Warn, Accept };

// The number of observations of each group, in order; none without a panel. A counting variable is
// read at the first observation of each group. Sets EXITCODE to 0, or to 5 and fails when the
// groups do not make up the sample.
std::vector<size_t> CheckPanelGroupSizes(Engine& engine, const Grouping& periods,
                                         LargeGroups large = LargeGroups::Accept);

}  // namespace rorode
