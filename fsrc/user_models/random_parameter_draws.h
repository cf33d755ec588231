// The draws over which a random-parameters model of the user's own functions is simulated. Each
// group's draws are made anew at every evaluation, from its own seed or its own stretch of the
// Halton sequences, so that the simulated likelihood is a smooth function of the parameters.
#pragma once

#include <span>

#include "numerics/matrix.h"

namespace rorode {

class RandomGenerator;

// How a random parameter varies about its mean.
enum class Spread { Normal, Constant, Lognormal, Uniform, Triangular, OneSided, TruncatedNormal };

struct GroupDrawPlan {
  size_t draws = 100;  // R, for each group
  bool halton = false;
  double seed = 0;  // of the pseudo-random draws
};

// A row for each draw of group `group` (from 0), a column for each random parameter: a standard
// normal, 2u - 1, a triangular draw on [-1, 1], or a normal draw cut at 2.5% in each tail.
void DrawGroup(const GroupDrawPlan& plan, std::span<const Spread> spreads, size_t group,
               RandomGenerator& generator, Matrix& draws);

}  // namespace rorode
