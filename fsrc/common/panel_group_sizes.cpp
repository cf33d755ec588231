/*
 * Turns the declared panel grouping into a list of group sizes that add up to the current sample.
 * A counting variable takes precedence over a fixed size, and with neither the list is empty. Any
 * mismatch ends the command through Fail, so a list that is returned fits the sample.
 */
#include "common/panel_group_sizes.h"

#include <algorithm>
#include <cmath>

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
constexpr double kSetUpFailed = 5;

void WarnLargeGroup(Engine& engine, size_t size) {
  ReportWarning(engine, 595,
                format::Text("('Warning, NPRD=',I4,'; panel may be inaccurate.')", size));
}

std::vector<size_t> EqualGroups(Engine& engine, size_t size, LargeGroups large) {
  const size_t observations = engine.sample().size();
  if (size > kLargeGroup && large == LargeGroups::Warn) WarnLargeGroup(engine, size);
  // The size must not be zero here, which the caller ensures. With 600 observations and size 5 the
  // result is 120 groups of 5.
  if (observations % size != 0) {
    Fail(engine, 668,
         format::Text("('Error: N not a multiple of T. N=',I8,'. T=',I8,7X)", observations, size));
  }
  return std::vector<size_t>(observations / size, size);
}

std::vector<size_t> CountedGroups(Engine& engine, VariableId counter, LargeGroups large) {
  const Sample& sample = engine.sample();
  const ColumnView counts = engine.data().column(counter);
  std::vector<size_t> sizes;
  // Each pass appends a size or fails, so back() is the group just read. With counts 3 at position
  // 0 and 4 at position 3, seven observations give groups of 3 and 4.
  for (size_t first = 0; first < sample.size(); first += sizes.back()) {
    const double count = std::trunc(counts[sample[first]]);
    if (count <= 0) {
      Fail(engine, 669,
           format::Text("('Bad counter=',I2,'. Row=',I6,', group=',I6)", count, sample[first] + 1,
                        sizes.size()));
    }
    // Compared as a double before the conversion, since a huge count might not fit size_t.
    if (count > static_cast<double>(sample.size() - first)) {
      Fail(engine, Message::GroupSizesDoNotSum);
    }
    sizes.push_back(static_cast<size_t>(count));
    if (sizes.back() > kLargeGroup && large == LargeGroups::Warn) {
      WarnLargeGroup(engine, sizes.back());
      // One warning is enough, however many large groups follow.
      large = LargeGroups::Accept;
    }
  }
  return sizes;
}

}  // namespace

std::vector<size_t> CheckPanelGroupSizes(Engine& engine, const Grouping& periods,
                                         LargeGroups large) {
  // Set before the checks because Fail does not return: a failure leaves this value, and success
  // replaces it with 0.
  engine.scalars()[scalar::kExitCode] = kSetUpFailed;
  std::vector<size_t> sizes;
  if (periods.variable) {
    sizes = CountedGroups(engine, *periods.variable, large);
  } else if (periods.size > 0) {
    sizes = EqualGroups(engine, periods.size, large);
  }
  engine.scalars()[scalar::kExitCode] = 0;
  return sizes;
}

}  // namespace rorode
