// The groups that ;Pds= declares in the current sample.
#pragma once

#include <cstddef>
#include <vector>

namespace rorode {

class Engine;
struct Grouping;

// The size of each group, in order. Ends the command, with EXITCODE 5, unless they fill the sample.
std::vector<std::size_t> PanelGroupSizes(Engine& engine, const Grouping& periods);

}  // namespace rorode
