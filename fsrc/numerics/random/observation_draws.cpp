/*
 * Ties uniforms to an observation by its number alone, through a seed of its own or its own
 * stretch of a Halton sequence, so observations can be visited in any order.
 */
#include "numerics/random/observation_draws.h"

#include <algorithm>

#include "numerics/random/generator.h"
#include "numerics/random/halton.h"

namespace rorode {

double SeedOfObservation(double seed, size_t observation) {
  const size_t number = observation + 1;
  // With seed 0 the observations get 123, 245, 369, 491 and so on, no two alike.
  return 123.0 * static_cast<double>(number) + seed - (number % 2 == 0 ? 1.0 : 0.0);
}

void DrawUniformsOfObservation(RandomGenerator& random, double seed, size_t observation,
                               std::span<double> uniforms) {
  // The caller's generator is left in the state of this observation, and its seed() then reports
  // this seed.
  random.SetRandomSeed(SeedOfObservation(seed, observation));
  for (double& u : uniforms) u = random.DrawUniform();
}

bool FillHaltonOfObservation(size_t observation, std::span<double> uniforms) {
  auto index = static_cast<std::int64_t>(observation * uniforms.size()) + kHaltonBurnIn;
  for (double& u : uniforms) {
    const std::optional<double> point = RadicalInverse(++index, 2);
    // Values written before the failure stay in `uniforms`.
    if (!point) return false;
    u = *point;
  }
  return true;
}

std::vector<std::int64_t> FirstPrimes(size_t count) {
  std::vector<std::int64_t> primes;
  for (std::int64_t n = 2; primes.size() < count; ++n) {
    // Trial division by the smaller primes, all of which are already in the list.
    if (std::ranges::none_of(primes, [&](std::int64_t p) { return n % p == 0; })) {
      primes.push_back(n);
    }
  }
  return primes;
}

}  // namespace rorode
