/*
 * Keeps estimation results as named tables in the order they were added, which decides the one to
 * go when the store is full. A replaced table keeps its place and so its age. Pointers from Find
 * lead into the vector and last only until the store changes.
 */
#include "common/results_tables.h"

#include <algorithm>

namespace rorode {

void ResultsTableStore::KeepResultsTable(ResultsTable table) {
  for (auto row = table.rows.begin(); row != table.rows.end(); ++row) {
    // Renamed before the count, so that rows ONE, X, ONE become Constant 0, X 0 and Constant 1.
    if (row->name == "ONE") row->name = "Constant";
    row->occurrence = static_cast<int>(
        std::ranges::count(table.rows.begin(), row, row->name, &ResultsTable::Row::name));
  }
  const auto same = std::ranges::find(tables_, table.name, &ResultsTable::name);
  if (same != tables_.end()) {
    *same = std::move(table);
    return;
  }
  if (tables_.size() == kCapacity) tables_.erase(tables_.begin());
  tables_.push_back(std::move(table));
}

void ResultsTableStore::Remove(std::string_view name) {
  std::erase_if(tables_, [&](const ResultsTable& table) { return table.name == name; });
}

const ResultsTable* ResultsTableStore::Find(std::string_view name) const {
  const auto table = std::ranges::find(tables_, name, &ResultsTable::name);
  return table == tables_.end() ? nullptr : &*table;
}

}  // namespace rorode
