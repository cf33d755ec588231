// The subsamples that the values of a variable, or the tags of a tag set, cut from the current
// sample.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/sample.h"

namespace rorode {

struct Subsample {
  double key = 0.0;  // the whole part of the value, or the packed tag
  Sample sample;
};

// The distinct keys in the order in which they first appear; nothing if there are more than
// `limit`. A missing value is no key.
std::optional<std::vector<double>> DistinctKeys(Engine& engine, VariableId variable,
                                                std::size_t limit);

// One subsample for each key, empty ones too. `within_group_set` keeps only the observations whose
// GROUPSET is 1.
std::vector<Subsample> CutSubsamples(Engine& engine, VariableId variable,
                                     const std::vector<double>& keys, bool within_group_set);

}  // namespace rorode
