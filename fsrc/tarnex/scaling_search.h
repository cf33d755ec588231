// ;SCALE: the search over a grid of factors that scale the attributes.
#pragma once

#include "tarnex/choice_set.h"
#include "tarnex/data_scaling.h"
#include "tarnex/utility_specification.h"

namespace rorode {

class Engine;
struct ModelOptions;

// ;SCALE: the factor of the grid at which the model fits best, ties going to the earlier point;
// with a finer count, searched again between the neighbours of the best point.
double BestScalingFactor(Engine& engine, const ModelOptions& options, const ChoiceSet& choices,
                         const UtilitySpecification& utilities, const ScalingGrid& grid);

}  // namespace rorode
