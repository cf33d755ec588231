// The groups that ;Pds= declares in the current sample.
#pragma once

#include <cstddef>
#include <vector>

namespace rorode {

class Engine;
struct Grouping;

// The size of each group, in order. Ends the command, with EXITCODE 5, unless they fill the sample.
std::vector<std::size_t> PanelGroupSizes(Engine& engine, const Grouping& periods);

// The same check at the start of a model command. It sets EXITCODE to 0, and warns of a group so
// large that a likelihood over it may lose its accuracy.
void CheckPanelGroupSizes(Engine& engine, const Grouping& periods);

}  // namespace rorode
