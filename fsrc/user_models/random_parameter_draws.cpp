/*
 * Fills a group's matrix one draw at a time, mapping a uniform from the seeded generator or the
 * Halton sequences through the inverse distribution of each parameter's spread.
 */
#include "user_models/random_parameter_draws.h"

#include <cmath>

#include "numerics/probability/normal.h"
#include "numerics/random/generator.h"
#include "numerics/random/halton.h"
#include "numerics/random/observation_draws.h"

namespace rorode {
namespace {

double Transform(Spread spread, double u) {
  switch (spread) {
    case Spread::Normal:
    // The draw stays normal here; the exponential is taken later, in the likelihood's mixing.
    case Spread::Lognormal:
      return InverseNormalCdf(u);
    case Spread::Uniform:
    case Spread::Constant:
      return 2 * u - 1;
    case Spread::Triangular:
    case Spread::OneSided:
      // Inverts the triangular distribution by halves: u = 0.125 gives -0.5, u = 0.875 gives 0.5.
      return u <= 0.5 ? std::sqrt(2 * u) - 1 : 1 - std::sqrt(2 * (1 - u));
    case Spread::TruncatedNormal:
      return InverseNormalCdf(0.95 * u + 0.025);
  }
  return 0;
}

}  // namespace

void DrawGroup(const GroupDrawPlan& plan, std::span<const Spread> spreads, size_t group,
               RandomGenerator& generator, Matrix& draws) {
  // Reseeding makes the draws independent of which groups came before.
  if (!plan.halton) generator.SetRandomSeed(SeedOfObservation(plan.seed, group));
  for (size_t r = 0; r < plan.draws; ++r) {
    for (size_t j = 0; j < spreads.size(); ++j) {
      double u = 0;
      if (plan.halton) {
        // With 100 draws, group 2 takes 201 to 300, plus the burn-in.
        const auto index = static_cast<std::int64_t>(r + 1 + group * plan.draws) + kHaltonBurnIn;
        u = MirrorDigits(index, kHaltonPrimes[j % kHaltonPrimes.size()]);
      } else {
        u = generator.DrawUniform();
      }
      draws(r, j) = Transform(spreads[j], u);
    }
  }
}

}  // namespace rorode
