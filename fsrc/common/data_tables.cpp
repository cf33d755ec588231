/*
 * Looks up variables that the tables remember and checks that they still exist, giving nothing
 * when one has been deleted.
 */
#include "common/data_tables.h"

#include <algorithm>

#include "common/data_area.h"
#include "common/engine.h"

namespace rorode {

std::optional<PanelSetup::Variables> CurrentPanel(Engine& engine) {
  const auto& panel = engine.table<PanelSetup>().variables;
  const DataAreaState& data = engine.data();
  return panel && data.Contains(panel->group) && data.Contains(panel->group_size) ? panel
                                                                                  : std::nullopt;
}

std::optional<VariableId> FindTagSet(Engine& engine, std::string_view name) {
  const auto& names = engine.table<ObservationTagTable>().names;
  // The empty name is refused first because an unused slot in `names` is empty too and would
  // match.
  if (name.empty() || std::ranges::count(names, name) == 0) return std::nullopt;
  return engine.data().Find(name);
}

}  // namespace rorode
