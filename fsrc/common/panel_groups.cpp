#include "common/panel_groups.h"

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

constexpr int kNotAMultiple = 668;
constexpr int kBadCounter = 669;
constexpr size_t kLargeGroup = 300;

template <class... Reason>
[[noreturn]] void Refuse(Engine& engine, const Reason&... reason) {
  engine.scalars()[scalar::kExitCode] = 5;
  Fail(engine, reason...);
}

}  // namespace

std::vector<size_t> PanelGroupSizes(Engine& engine, const Grouping& periods) {
  const Sample& sample = engine.sample();
  const size_t n = sample.size();
  if (!periods.variable) {
    if (periods.size == 0) return {};
    if (n % periods.size != 0) {
      Refuse(engine, kNotAMultiple,
             format::Text("('Error: N not a multiple of T. N=',I8,'. T=',I8)", n, periods.size));
    }
    return std::vector<size_t>(n / periods.size, periods.size);
  }
  const ColumnView counter = engine.data().column(*periods.variable);
  std::vector<size_t> sizes;
  for (size_t first = 0; first < n; first += sizes.back()) {
    const double size = std::trunc(counter[sample[first]]);
    if (size < 1) {
      Refuse(engine, kBadCounter,
             format::Text("('Bad counter=',I2,'. Row=',I6,', group=',I6)", std::llround(size),
                          first + 1, sizes.size()));
    }
    if (size > static_cast<double>(n - first)) Refuse(engine, Message::GroupSizesDoNotSum);
    sizes.push_back(static_cast<size_t>(size));
  }
  return sizes;
}

void CheckPanelGroupSizes(Engine& engine, const Grouping& periods) {
  engine.scalars()[scalar::kExitCode] = 0;
  for (const size_t size : PanelGroupSizes(engine, periods)) {
    if (size <= kLargeGroup) continue;
    return ReportWarning(engine, 595,
                         format::Text("('Warning, NPRD=',I4,'; panel may be inaccurate.')", size));
  }
}

}  // namespace rorode
