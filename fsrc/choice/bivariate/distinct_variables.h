// The variables of several equations, each once, for effects that add up over the equations.
#pragma once

#include <algorithm>

#include "criteria/series.h"

namespace rorode {

struct DistinctVariables {
  explicit DistinctVariables(const SeriesList& appearances) {
    for (const Series& x : appearances) {
      place.push_back(
          static_cast<size_t>(std::ranges::find(list, x.name(), &Series::name) - list.begin()));
      if (place.back() == list.size()) list.push_back(x);
    }
  }

  size_t size() const { return list.size(); }
  bool is_constant(size_t variable) const { return list[variable].name() == "ONE"; }

  SeriesList list;            // In the order of their first appearances.
  std::vector<size_t> place;  // In the list, of each appearance.
};

}  // namespace rorode
