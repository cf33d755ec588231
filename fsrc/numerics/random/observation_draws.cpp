#include "numerics/random/observation_draws.h"

#include <algorithm>

#include "numerics/parallel.h"
#include "numerics/probability/normal.h"
#include "numerics/random/generator.h"
#include "numerics/random/halton.h"

namespace rorode {

double SeedOfObservation(double seed, size_t observation) {
  const size_t number = observation + 1;
  return 123.0 * static_cast<double>(number) + seed - (number % 2 == 0 ? 1.0 : 0.0);
}

void DrawUniformsOfObservation(RandomGenerator& random, double seed, size_t observation,
                               std::span<double> uniforms) {
  random.SetRandomSeed(SeedOfObservation(seed, observation));
  for (double& u : uniforms) u = random.DrawUniform();
}

bool FillHaltonOfObservation(size_t observation, std::span<double> uniforms) {
  auto index = static_cast<std::int64_t>(observation * uniforms.size()) + kHaltonBurnIn;
  for (double& u : uniforms) {
    const std::optional<double> point = RadicalInverse(++index, 2);
    if (!point) return false;
    u = *point;
  }
  return true;
}

std::vector<std::int64_t> FirstPrimes(size_t count) {
  std::vector<std::int64_t> primes;
  for (std::int64_t n = 2; primes.size() < count; ++n) {
    if (std::ranges::none_of(primes, [&](std::int64_t p) { return n % p == 0; })) {
      primes.push_back(n);
    }
  }
  return primes;
}

Matrix NormalDrawsOfUnits(size_t units, size_t draws, std::span<const std::int64_t> bases,
                          const DrawRules& rules) {
  constexpr size_t kGrain = 8;
  const size_t columns = bases.size();
  Matrix normals(units * draws, columns);
  const auto fill = [&](Block block) {
    RandomGenerator random;
    for (size_t unit = block.begin; unit < block.end; ++unit) {
      const auto own = normals.elements().subspan(unit * draws * columns, draws * columns);
      if (!rules.halton) DrawUniformsOfObservation(random, 0, unit, own);
      const size_t before = rules.burn_in + (rules.common ? 0 : unit * (draws + rules.skip));
      for (size_t n = 0; n < own.size(); ++n) {
        const auto point = static_cast<std::int64_t>(before + n / columns);
        if (rules.halton) own[n] = MirrorDigits(point + 1, bases[n % columns]);
        own[n] = InverseNormalCdf(own[n]);
      }
    }
  };
  ParallelBlocks(units, fill, kGrain);
  return normals;
}

}  // namespace rorode
