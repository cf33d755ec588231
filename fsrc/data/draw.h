// Random and bootstrap samples: DRAW, and the draws themselves.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "common/sample.h"

namespace rorode {

class RandomGenerator;
struct Command;

enum class Replacement { Without, With };

// Without replacement, `count` may not exceed the number there is to draw from.
Sample DrawObservations(const Sample& base, std::size_t count, Replacement replacement,
                        RandomGenerator& generator);

// Whole groups of consecutive observations. Nothing if they come to more than `max_observations`.
std::optional<Sample> DrawGroups(const Sample& base, std::span<const std::size_t> group_sizes,
                                 std::size_t count, Replacement replacement,
                                 RandomGenerator& generator, std::size_t max_observations);

void RunDrawCommand(Engine& engine, const Command& command);

}  // namespace rorode
