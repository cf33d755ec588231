/*
 * Numbers the individuals of a panel from 1 and stores the size of each situation and the number
 * of situations of each individual in the variables declared for them. The index is zeroed before
 * the panel is checked, so a return after that point leaves it at 0.
 */
#include "tarnex/panel_index.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/names.h"
#include "common/sample.h"
#include "data/panel.h"
#include "expressions/create.h"

namespace rorode {

void CreatePanelIndexVariables(Engine& engine) {
  const std::optional<VariableId> index = FindOrAddVariable(engine, "_INDEX");
  DataAreaState& data = engine.data();
  const Sample& sample = engine.sample();
  if (!index) return;
  data.Fill(*index, sample, 0);
  const std::optional<ChoiceSetup::Variables>& panel = engine.table<ChoiceSetup>().variables;
  if (!panel || !data.Contains(panel->group) || !data.Contains(panel->choice) ||
      !data.Contains(panel->set_size) || !data.Contains(panel->task_count)) {
    return;
  }
  data.Scatter(panel->set_size, sample, GroupSizeOfEachObservation(engine, panel->choice));
  // Without a variable that groups the rows by individual, only the situation sizes are written.
  if (panel->group == VariableId::One) return;
  const Vector rows_of_individual = GroupSizeOfEachObservation(engine, panel->group);
  const ColumnView situation = data.column(panel->choice);
  Vector situations(sample.size());
  Vector individuals(sample.size());
  double individual = 0;
  for (size_t first = 0; first < sample.size();) {
    // At least one row is taken, so that the loop always advances.
    const auto rows = static_cast<size_t>(std::max(rows_of_individual[first], 1.0));
    const size_t last = std::min(sample.size(), first + rows);
    double count = 1;
    for (size_t k = first + 1; k < last; ++k) {
      // Each change of the situation variable starts a new situation: 1,1,2,2,3,3 counts 1 + 2 =
      // 3.
      if (std::abs(situation[sample[k]] - situation[sample[k - 1]]) > 0.0001) ++count;
    }
    ++individual;
    std::fill(situations.begin() + static_cast<ptrdiff_t>(first),
              situations.begin() + static_cast<ptrdiff_t>(last), count);
    std::fill(individuals.begin() + static_cast<ptrdiff_t>(first),
              individuals.begin() + static_cast<ptrdiff_t>(last), individual);
    first = last;
  }
  data.Scatter(panel->task_count, sample, situations);
  data.Scatter(*index, sample, individuals);
}

}  // namespace rorode
