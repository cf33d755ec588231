/*
 * Turns uniform numbers into the terms and log weights over which a mixture integrates. Make gives
 * each unit's rows to FillUnit, which picks uniforms by the method of the plan, passes them
 * through LawTerm and stores the result with its sign and shift. Blocks of units run in parallel
 * without sharing a generator, and reseeding by unit keeps the values independent of how the units
 * are divided. Quadrature fills the same layout from the nodes of a rule, with no random numbers.
 */
#include "numerics/random/draws.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numerics/parallel.h"
#include "numerics/probability/normal.h"
#include "numerics/random/deviates.h"
#include "numerics/random/generator.h"
#include "numerics/random/halton.h"
#include "numerics/random/observation_draws.h"
#include "numerics/series.h"

namespace rorode {
namespace {

// A law that calls `more` in LawTerm has to be listed here. Otherwise a Halton plan would not
// reseed for it, and its terms would depend on the units filled earlier in the same block.
bool TakesSeveralUniforms(TermLaw law) {
  return law == TermLaw::Erlang || law == TermLaw::CentredErlang || law == TermLaw::Beta ||
         law == TermLaw::UnitBeta;
}

// Laws whose variates come from the generator whatever the method.
bool IsAlwaysPseudoRandom(TermLaw law) {
  return law == TermLaw::LogInverseGaussian || law == TermLaw::LogExponential;
}

// The inverse of the triangular distribution function, one branch for each side of the peak: u =
// 0.125 gives sqrt(0.25) - 1 = -0.5, and u = 0.875 gives 0.5.
double Triangular(double u) { return u <= 0.5 ? std::sqrt(2 * u) - 1 : 1 - std::sqrt(2 * (1 - u)); }

// The term of a law from its first uniform u; `more` gives the further uniforms of the laws that
// take four, and `random` the variates of the laws that take the generator's. The further uniforms
// are never the next points of a Halton sequence, which are far from independent of the first.
template <class More>
double LawTerm(TermLaw law, double u, More more, RandomGenerator& random) {
  constexpr double kRootOfE = 1.6487212707001282;
  constexpr double kLogInverseGaussianCentre = 0.359;
  constexpr double kEulerGamma = 0.577216;
  constexpr double kLogisticScale = 0.5513289;
  switch (law) {
    case TermLaw::Normal:
      return InverseNormalCdf(u);
    case TermLaw::Uniform:
      return 2 * u - 1;
    case TermLaw::UnitUniform:
      return u;
    case TermLaw::Triangular:
      return Triangular(u);
    case TermLaw::HalfNormal:
      return std::abs(InverseNormalCdf(u));
    case TermLaw::CentredExponentialOfNormal:
      return std::exp(InverseNormalCdf(u)) - kRootOfE;
    case TermLaw::LogInverseGaussian:
      return std::log(DrawInverseGaussian(random, 1, 1)) + kLogInverseGaussianCentre;
    case TermLaw::LogExponential:
      return std::log(DrawGamma(random, 1)) + kEulerGamma;
    case TermLaw::Logistic:
      return kLogisticScale * std::log(u / (1 - u));
    case TermLaw::Rayleigh:
      return std::sqrt(-2 * std::log(u));
    case TermLaw::Weibull:
      return 2 * std::pow(-std::log(u), 1 / std::numbers::sqrt2);
    case TermLaw::Erlang:
    case TermLaw::CentredErlang:
    case TermLaw::Beta:
    case TermLaw::UnitBeta: {
      // Separate initializers fix the order in which the generator is read; as operands of one
      // expression the calls could run in any order.
      const double u2 = more(1), u3 = more(2), u4 = more(3);
      const double first = -std::log(u * u2);
      const double second = -std::log(u3 * u4);
      if (law == TermLaw::Erlang) return first + second;
      // A gamma variate of shape 4 has mean 4, so this one has mean 0.
      if (law == TermLaw::CentredErlang) return first + second - 4;
      const double share = first / (first + second);
      return law == TermLaw::UnitBeta ? share : 2 * share - 1;
    }
    case TermLaw::Exponential:
      return -std::log(u);
    case TermLaw::CentredExponential:
      return -std::log(u) - 1;
    case TermLaw::TruncatedNormal:
      // Maps (0, 1) onto (0.025, 0.975), which cuts 2.5% off each tail and keeps the term within
      // about 1.96 of 0.
      return InverseNormalCdf(0.95 * u + 0.025);
    case TermLaw::Gumbel:
      return -std::log(-std::log(u));
  }
  return 0;
}

// The number of points that precede those of the unit. With a burn-in of 10, 100 draws, and no
// stride or skip, unit 2 has 10 + 2 * 100 = 210 before it and starts at index 211. A common plan
// leaves only the burn-in.
std::int64_t FirstHaltonIndex(const DrawPlan& plan, size_t unit) {
  const size_t stride = plan.stride == 0 ? plan.draws : plan.stride;
  return static_cast<std::int64_t>(plan.burn_in + (plan.common ? 0 : unit * (stride + plan.skip)));
}

// One value in each of Q equal intervals, the same values for every dimension.
Vector StratifiedUniforms(RandomGenerator& random, size_t draws) {
  // With 4 draws, a uniform of 0.5 in interval 2 gives (2 + 0.5) / 4 = 0.625.
  Vector strata(draws);
  for (size_t q = 0; q < draws; ++q) {
    strata[q] = (static_cast<double>(q) + random.DrawUniform()) / static_cast<double>(draws);
  }
  return strata;
}

// `random` is reseeded for the unit, so that its draws do not depend on the units before it.
void FillUnit(const DrawPlan& plan, std::span<const std::int64_t> bases, size_t unit,
              RandomGenerator& random, Matrix& values) {
  const size_t dimensions = plan.terms.size();
  // All dimensions of a unit lie in adjacent rows, the layout that Draws::terms reads back.
  const auto row = [&](size_t d) { return values.row(unit * dimensions + d); };
  // Halton points take the generator only for the laws that need more than one uniform.
  const bool needs_generator =
      plan.method != DrawMethod::Halton || std::ranges::any_of(plan.terms, [](DrawTerm term) {
        return IsAlwaysPseudoRandom(term.law) || TakesSeveralUniforms(term.law);
      });
  // Has to come before any draw of the unit, the strata and sort keys included.
  if (needs_generator) random.SetRandomSeed(SeedOfObservation(plan.seed, unit));
  const auto store = [&](size_t d, size_t r, double term) {
    row(d)[r] = plan.terms[d].sign * term + plan.terms[d].shift;
  };
  // The argument says which further uniform is wanted, but the generator simply gives its next
  // one.
  const auto uniform = [&](size_t) { return random.DrawUniform(); };

  switch (plan.method) {
    case DrawMethod::PseudoRandom:
      // Points are the outer loop, so a plan with more draws repeats the earlier points of a
      // shorter one and adds to them.
      for (size_t r = 0; r < plan.draws; ++r) {
        for (size_t d = 0; d < dimensions; ++d) {
          const TermLaw law = plan.terms[d].law;
          // LawTerm ignores u for these laws. The 0.5 fills the argument without using up a number
          // of the generator.
          const double u = IsAlwaysPseudoRandom(law) ? 0.5 : random.DrawUniform();
          store(d, r, LawTerm(law, u, uniform, random));
        }
      }
      return;
    case DrawMethod::Halton: {
      const std::int64_t before = FirstHaltonIndex(plan, unit);
      for (size_t d = 0; d < dimensions; ++d) {
        const std::int64_t base = bases[d];
        for (size_t r = 0; r < plan.draws; ++r) {
          // Indices start at 1 because index 0 mirrors to 0, where the logarithm and the normal
          // quantile are infinite.
          const std::int64_t index = before + static_cast<std::int64_t>(r) + 1;
          // MirrorDigits is used since RadicalInverse refuses bases above 99, which FirstPrimes
          // reaches from the 26th term on.
          store(d, r, LawTerm(plan.terms[d].law, MirrorDigits(index, base), uniform, random));
        }
      }
      return;
    }
    case DrawMethod::Shuffled: {
      // The strata are drawn once for the unit. Each dimension then visits them in an order of its
      // own, so every dimension covers all the intervals while the pairing across dimensions is
      // random.
      const Vector strata = StratifiedUniforms(random, plan.draws);
      for (size_t d = 0; d < dimensions; ++d) {
        Vector keys(plan.draws);
        for (double& key : keys) key = random.DrawUniform();
        const std::vector<size_t> order = SortOrder(keys);
        for (size_t r = 0; r < plan.draws; ++r) {
          store(d, r, LawTerm(plan.terms[d].law, strata[order[r]], uniform, random));
        }
      }
      return;
    }
  }
}

}  // namespace

Draws Draws::Make(const DrawPlan& plan, size_t units) {
  constexpr size_t kGrain = 8;
  // Only Halton plans can share points; for the other methods the flag has no effect and each unit
  // is filled.
  const bool common = plan.common && plan.method == DrawMethod::Halton;
  // A common set is stored once, as unit 0, and with no units nothing is filled.
  const size_t filled = common ? std::min<size_t>(units, 1) : units;
  Matrix values(filled * plan.terms.size(), plan.draws);
  // Bases given by the plan must number at least as many as its terms, as FillUnit indexes them by
  // dimension.
  const std::vector<std::int64_t> bases =
      plan.bases.empty() ? FirstPrimes(plan.terms.size()) : plan.bases;
  ParallelBlocks(
      filled,
      [&](Block block) {
        // Each block has its own generator and writes only the rows of its own units, so no
        // locking is needed.
        RandomGenerator random;
        for (size_t unit = block.begin; unit < block.end; ++unit) {
          FillUnit(plan, bases, unit, random, values);
        }
      },
      kGrain);
  return {std::move(values), Vector(plan.draws, -std::log(static_cast<double>(plan.draws))),
          plan.terms.size(), common, false};
}

// The point number, read in base rule.size(), gives the node of each dimension, the first
// dimension changing fastest. With 3 nodes in 2 dimensions there are 9 points, and point 5 takes
// node 5 % 3 = 2, then node 1. The number of points grows as a power of the dimensions.
Draws Draws::Quadrature(const QuadratureRule& rule, size_t dimensions) {
  size_t points = 1;
  for (size_t d = 0; d < dimensions; ++d) points *= rule.size();
  Matrix values(dimensions, points);
  Vector log_weights(points);
  for (size_t p = 0; p < points; ++p) {
    for (size_t d = 0, rest = p; d < dimensions; ++d, rest /= rule.size()) {
      const size_t node = rest % rule.size();
      values(d, p) = rule.nodes[node];
      // The weight of a product point is the product of its node weights, hence a sum of
      // logarithms.
      log_weights[p] += std::log(rule.weights[node]);
    }
  }
  return {std::move(values), std::move(log_weights), dimensions, true, true};
}

// Needs covers(units). A common set gives the same row for every unit.
Matrix Draws::Table(size_t dimension, size_t units) const {
  Matrix table(units, points());
  for (size_t unit = 0; unit < units; ++unit) {
    std::ranges::copy(terms(unit, dimension), table.row(unit).begin());
  }
  return table;
}

}  // namespace rorode
