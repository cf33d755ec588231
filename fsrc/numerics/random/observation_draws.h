// Draws that belong to an observation, and so are the same in every evaluation of a likelihood.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rorode {

class RandomGenerator;

// The seed of an observation's draws. Observations count from 0.
double SeedOfObservation(double seed, std::size_t observation);

void DrawUniformsOfObservation(RandomGenerator& random, double seed, std::size_t observation,
                               std::span<double> uniforms);

// The stretch of the sequence in base 2 that follows that of the observation before. False if it
// lies beyond the end of the sequence.
bool FillHaltonOfObservation(std::size_t observation, std::span<double> uniforms);

std::vector<std::int64_t> FirstPrimes(std::size_t count);

}  // namespace rorode
