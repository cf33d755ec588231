// ;SCALE(list)[choices]=low,high,n[,n2]: a search for the factor on some attributes that fits the
// data best, over a grid and, with n2, over a finer grid about the best point.
#pragma once

#include <optional>
#include <string>

#include "tarnex/choice_sample.h"

namespace rorode {

class Engine;

struct ScalingGrid {
  DataScaling scaling;  // its factor is the one in use
  double low = 0;
  double high = 0;
  size_t points = 0;
  size_t finer_points = 0;
};

inline constexpr size_t kMostScaledVariables = 40;
inline constexpr size_t kMostGridPoints = 20;

// A fault ends the command.
ScalingGrid ParseScalingSpecification(Engine& engine, std::string_view text,
                                      const ChoiceSet& choices, const Term& response);

}  // namespace rorode
