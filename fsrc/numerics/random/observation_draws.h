// Draws that belong to an observation, and so are the same in every evaluation of a likelihood.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "numerics/matrix.h"

namespace rorode {

class RandomGenerator;

// The seed of an observation's draws. Observations count from 0.
double SeedOfObservation(double seed, std::size_t observation);

void DrawUniformsOfObservation(RandomGenerator& random, double seed, std::size_t observation,
                               std::span<double> uniforms);

// The stretch of the sequence in base 2 that follows that of the observation before. False if it
// lies beyond the end of the sequence.
bool FillHaltonOfObservation(std::size_t observation, std::span<double> uniforms);

struct DrawRules {
  bool halton = false;      // Otherwise pseudo-random, and the rest has no effect.
  std::size_t burn_in = 0;  // Points left out at the start of each sequence.
  std::size_t skip = 0;     // Points left out between one unit and the next.
  bool common = false;      // Every unit has the points of the first.
};

std::vector<std::int64_t> FirstPrimes(std::size_t count);

// Standard normal draws, made once for an estimation: a row for each draw of each unit (an
// observation or a group), and a column for each base. The bases are those of the Halton sequences.
Matrix NormalDrawsOfUnits(std::size_t units, std::size_t draws, std::span<const std::int64_t> bases,
                          const DrawRules& rules);

}  // namespace rorode
