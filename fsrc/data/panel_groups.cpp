/*
 * Splits a sample into groups, by a fixed size or by a counter variable, and reports the first
 * fault that prevents it, with a text for each fault.
 */
#include "common/data_area.h"
#include "common/sample.h"
#include "data/panel.h"

namespace rorode {

// The default covers LastGroupIncomplete, so a new fault without a case of its own would get that
// text.
std::string_view PanelFaultText(PanelFault fault) {
  switch (fault) {
    case PanelFault::NotAMultiple:
      return "Sample is not a multiple of fixed group size in panel";
    case PanelFault::NonpositiveSize:
      return "Counter variable for panel takes a nonpositive value";
    default:
      return "Sample does not end with an even count for a group.";
  }
}

PanelGroups CheckPanelGroupCounts(const DataAreaState& data, const Sample& sample,
                                  const Grouping& grouping) {
  if (!grouping.variable) {
    // A size of 0 counts as 1. With size 3, 6 observations give {3, 3} and 7 are a fault.
    const std::size_t size = std::max<std::size_t>(grouping.size, 1);
    if (sample.size() % size != 0) return {.fault = PanelFault::NotAMultiple};
    return {std::vector<std::size_t>(sample.size() / size, size)};
  }
  const ColumnView counts = data.column(*grouping.variable);
  PanelGroups groups;
  // The counter is read only at the first observation of a group, which tells where the next one
  // starts: 3, 3, 3, 2, 2 gives {3, 2}. A size below 1 would not move `first` forward.
  for (std::size_t first = 0; first < sample.size(); first += groups.sizes.back()) {
    const double size = std::trunc(counts[sample[first]]);
    if (size < 1) return {.fault = PanelFault::NonpositiveSize};
    if (size > static_cast<double>(sample.size() - first)) {
      return {.fault = PanelFault::LastGroupIncomplete};
    }
    groups.sizes.push_back(static_cast<std::size_t>(size));
  }
  return groups;
}

}  // namespace rorode
