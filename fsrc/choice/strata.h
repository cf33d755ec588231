// The strata of ;Str=variable in the binary and ordered choice models.
#pragma once

#include <optional>
#include <vector>

#include "common/handles.h"
#include "criteria/estimation_sample.h"

namespace rorode {

class Engine;
struct ModelOptions;

struct ChoiceStrata {
  size_t count = 1;
  std::vector<size_t> of_observation;  // From 0. Empty without ;Str.
};

// Ends the command unless the variable takes each of the values from 1 to at most 9.
ChoiceStrata GatherStrata(Engine& engine, const ModelOptions& options,
                          const EstimationSample& sample);
ChoiceStrata GatherStrata(Engine& engine, std::optional<VariableId> variable,
                          const EstimationSample& sample);

}  // namespace rorode
