/*
 * Splits the current sample by the whole part of a variable. DistinctKeys finds the keys, and
 * CutSubsamples takes such a list and gathers the rows of each. Both truncate values the same way,
 * so a key from the first matches its rows in the second.
 */
#include "kernel/subsamples.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"

namespace rorode {

// Truncation goes toward zero: 2.0 and 2.7 share key 2. Exactly `limit` keys still succeed; the
// next new one ends the scan.
std::optional<std::vector<double>> DistinctKeys(Engine& engine, VariableId variable, size_t limit) {
  const DataAreaState& data = engine.data();
  std::vector<double> keys;
  std::unordered_set<double> seen;
  for (const double value : data.Gather(variable, engine.sample())) {
    if (data.IsMissingValue(value) || !seen.insert(std::trunc(value)).second) continue;
    if (keys.size() == limit) return std::nullopt;
    keys.push_back(std::trunc(value));
  }
  return keys;
}

std::vector<Subsample> CutSubsamples(Engine& engine, VariableId variable,
                                     const std::vector<double>& keys, bool within_group_set) {
  const DataAreaState& data = engine.data();
  const ColumnView values = data.column(variable);
  const std::optional<VariableId> group_set =
      within_group_set ? data.Find(kGroupSetVariable) : std::nullopt;
  const ColumnView groups = data.column(group_set.value_or(VariableId::One));

  std::unordered_map<double, std::vector<size_t>> rows;
  // Entering each key first lets the lookup below drop rows with other values.
  for (const double key : keys) rows[key];
  for (const size_t row : engine.sample().base()) {
    const auto found = rows.find(std::trunc(values[row]));
    if (found != rows.end() && std::trunc(groups[row] + 0.1) == 1.0) found->second.push_back(row);
  }
  std::vector<Subsample> subsamples;
  // Follows `keys`, since the map has no order of its own.
  for (const double key : keys) subsamples.push_back({key, Sample::OfRows(rows[key])});
  return subsamples;
}

}  // namespace rorode
