// The groups that ;Pds= declares in the current sample.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace rorode {

class DataAreaState;
class Engine;
class Sample;
struct Grouping;

enum class PanelFault { NotAMultiple, NonpositiveSize, LastGroupIncomplete };
std::string_view PanelFaultText(PanelFault fault);

struct PanelGroups {
  std::vector<std::size_t> sizes;   // after a fault, of the groups before it
  std::optional<PanelFault> fault;  // for the caller to report, under its own number
};

// Cuts `count` observations into consecutive groups, each of the size that `size_at(first)`, a
// whole number, gives at its first observation. The one walk over a variable of group sizes: each
// caller reads the sizes in its own way and reports a fault under its own message. CREATE's group
// functions walk their own way, as they let the last group be cut short.
template <class SizeAt>
PanelGroups CutAtGroupSizes(std::size_t count, SizeAt size_at) {
  PanelGroups groups;
  for (std::size_t first = 0; first < count; first += groups.sizes.back()) {
    const double size = size_at(first);
    if (!(size >= 1)) return {groups.sizes, PanelFault::NonpositiveSize};
    if (size > static_cast<double>(count - first)) {
      return {groups.sizes, PanelFault::LastGroupIncomplete};
    }
    groups.sizes.push_back(static_cast<std::size_t>(size));
  }
  return groups;
}

// Cuts the sample into groups of a fixed size, or of the size that a variable has at the first
// observation of each. Without a grouping, every observation is a group.
PanelGroups CheckPanelGroupCounts(const DataAreaState& data, const Sample& sample,
                                  const Grouping& grouping);

// The size of each group, in order. Ends the command, with EXITCODE 5, unless they fill the sample.
std::vector<std::size_t> PanelGroupSizes(Engine& engine, const Grouping& periods);

// Warns of a group so large that a likelihood over it may lose its accuracy; whether it did.
bool WarnOfLargeGroup(Engine& engine, std::size_t size);

// The same check at the start of a model command. It sets EXITCODE to 0, and warns of a group so
// large that a likelihood over it may lose its accuracy.
void CheckPanelGroupSizes(Engine& engine, const Grouping& periods);

}  // namespace rorode
