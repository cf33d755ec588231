/*
 * Splits the current sample into consecutive panel groups and ends the command if they do not fit.
 * CheckPanelGroupCounts only computes the sizes and hands back a fault, so that its caller can
 * choose the message. PanelGroupSizes turns such a fault into a numbered failure with EXITCODE 5.
 * CheckPanelGroupSizes runs the same check for its effects alone, adding the warning about large
 * groups.
 */
#include "common/panel_groups.h"

#include <cmath>
#include <numeric>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/options/general_options.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "format/format.h"

namespace rorode {
namespace {
constexpr size_t kLargeGroup = 300;

// Groups that do not fit the sample leave EXITCODE 5, the status of a model that cannot start,
// whether the command fails while its options are prepared or when it gathers its sample.
template <class... Reason>
[[noreturn]] void Refuse(Engine& engine, const Reason&... reason) {
  constexpr ExitStatus kBadGroups = ExitStatus::BadStartValues;
  engine.scalars()[scalar::kExitCode] = static_cast<int>(kBadGroups);
  Fail(engine, reason..., kBadGroups);
}

}  // namespace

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
    // Raising 0 to 1 makes every observation its own group and keeps the division valid. With 12
    // observations and size 5 the remainder is 2, which is a fault.
    const std::size_t size = std::max<std::size_t>(grouping.size, 1);
    if (sample.size() % size != 0) return {.fault = PanelFault::NotAMultiple};
    return {std::vector<std::size_t>(sample.size() / size, size)};
  }
  const ColumnView counts = data.column(*grouping.variable);
  // Positions in the sample are mapped to data rows, and fractions are cut off because the walk
  // needs whole sizes. For 10 observations, sizes 4, 3 and 5 read at positions 0, 4 and 7 leave
  // only 3 for the last group, so the fault comes back with 4 and 3.
  return CutAtGroupSizes(sample.size(),
                         [&](std::size_t first) { return std::trunc(counts[sample[first]]); });
}

std::vector<size_t> PanelGroupSizes(Engine& engine, const Grouping& periods) {
  // Without this exit, a command with no panel would get groups of one instead of an empty list.
  if (!periods.variable && periods.size == 0) return {};
  const Sample& sample = engine.sample();
  PanelGroups groups = CheckPanelGroupCounts(engine.data(), sample, periods);
  if (groups.fault == PanelFault::NotAMultiple) {
    Refuse(engine, Message::PanelGroupsNotMultiple,
           format::Text("('Error: N not a multiple of T. N=',I8,'. T=',I8)", sample.size(),
                        periods.size));
  }
  if (groups.fault == PanelFault::NonpositiveSize) {
    // The sizes before the fault add up to the position of the bad group's first observation:
    // after 4 and 3 it is 7. With no earlier group the sum is 0.
    const size_t first = std::reduce(groups.sizes.begin(), groups.sizes.end());
    const double size = std::trunc(engine.data().GetDataCell(sample[first], *periods.variable));
    Refuse(engine, Message::PanelBadGroupCounter,
           format::Text("('Bad counter=',I2,'. Row=',I6,', group=',I6)", std::llround(size),
                        first + 1, groups.sizes.size() + 1));
  }
  if (groups.fault) Refuse(engine, Message::GroupSizesDoNotSum);
  // A member of a local object is not moved implicitly on return; without the move the vector
  // would be copied.
  return std::move(groups.sizes);
}

bool WarnOfLargeGroup(Engine& engine, size_t size) {
  if (size <= kLargeGroup) return false;
  ReportWarning(engine, Message::LongPanelGroups,
                format::Text("('Warning, NPRD=',I4,'; panel may be inaccurate.')", size));
  return true;
}

void CheckPanelGroupSizes(Engine& engine, const Grouping& periods) {
  // Cleared first, so that a refusal inside PanelGroupSizes can still leave its 5.
  engine.scalars()[scalar::kExitCode] = 0;
  for (const size_t size : PanelGroupSizes(engine, periods)) {
    if (WarnOfLargeGroup(engine, size)) return;
  }
}

}  // namespace rorode
