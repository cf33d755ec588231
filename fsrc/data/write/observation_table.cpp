/*
 * Gathers the columns of a term list over the sample and puts them in line order. Sorting moves
 * only the positions in order_, so columns and data rows stay as gathered and are both reached
 * through it.
 */
#include "data/write/observation_table.h"

#include <algorithm>
#include <numeric>

#include "common/data_tables.h"
#include "common/engine.h"
#include "common/sample.h"

namespace rorode {

ObservationTable::ObservationTable(Engine& engine, const TermList& terms)
    : names_(TermNames(engine.data(), terms)),
      columns_(GatherTerms(engine, terms)),
      rows_(engine.sample().begin(), engine.sample().end()),
      order_(rows_.size()),
      missing_(engine.data().missing()) {
  std::iota(order_.begin(), order_.end(), std::size_t{0});
  for (const std::string& name : names_)
    holds_tags_.push_back(FindTagSet(engine, name).has_value());
}

void ObservationTable::SortBy(const SharedColumn& key, bool descending) {
  // Stable, so lines with equal keys keep the sample's order, descending too. The key must be in
  // sample order.
  std::ranges::stable_sort(order_, [&](std::size_t a, std::size_t b) {
    return descending ? key[a] > key[b] : key[a] < key[b];
  });
}

Vector ObservationTable::Line(std::size_t line) const {
  Vector values(width());
  for (std::size_t j = 0; j < width(); ++j) values[j] = (*this)(line, j);
  return values;
}

}  // namespace rorode
