/*
 * Computes two chi-squared tests of a fitted binary model, and formats one of them as notes. The
 * Hosmer-Lemeshow test needs only outcomes and fitted probabilities, and AddHosmerLemeshowNotes
 * adds nothing when it yields no result. The random effects test works from the coefficients
 * instead, rebuilding each row's index and summing scores by group.
 */
#include "choice/binary/specification_tests.h"

#include <algorithm>
#include <numeric>

#include "criteria/link.h"
#include "format/format.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {

std::optional<ChiSquaredTest> HosmerLemeshowTest(VectorView outcome, VectorView probability) {
  constexpr size_t kGroups = 10;
  constexpr size_t kMostObservations = 200'000;
  // The division rounds down: 205 observations make ten groups of 20, and the five with the
  // highest probabilities fall in no group.
  const size_t size = outcome.size() / kGroups;
  if (size <= 1 || outcome.size() > kMostObservations) return std::nullopt;
  std::vector<size_t> order(outcome.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::ranges::stable_sort(order, {}, [&](size_t i) { return probability[i]; });

  double statistic = 0;
  size_t groups_used = 0;
  for (size_t group = 0; group < kGroups; ++group) {
    const IndexList members = IndexList(order).subspan(group * size, size);
    const double observed = Sum(Gather(outcome, members)) / size;
    const double expected = Sum(Gather(probability, members)) / size;
    // The divisor below would be zero at an expected share of 0 or 1.
    if (expected <= 1e-7 || expected >= 1) continue;
    statistic += size * (observed - expected) * (observed - expected) / (expected * (1 - expected));
    ++groups_used;
  }
  if (groups_used <= 2) return std::nullopt;
  // Two degrees are taken off, so ten used groups leave 8.
  return ChiSquaredTest{statistic, groups_used - 2};
}

void AddHosmerLemeshowNotes(std::vector<std::string>& notes, VectorView outcome,
                            VectorView probability) {
  const std::optional<ChiSquaredTest> test = HosmerLemeshowTest(outcome, probability);
  if (!test) return;
  notes.push_back(format::Text("('Hosmer-Lemeshow chi-squared = ',F9.5)", test->statistic));
  notes.push_back(format::Text("('P-value=',F8.5,' with deg.fr. = ',I7)",
                               test->statistic > 0.05 ? test->p_value() : 1.0, test->degrees));
}

// At a variance of zero the score of the variance is half of (sum g)^2 + sum h.
std::optional<ChiSquaredTest> RandomEffectsLmTest(const EstimationSample& sample, LinkCdf link,
                                                  VectorView b) {
  const size_t k = sample.x.size();
  const Vector index = IndexesOf(sample.x, b);
  Vector total(k + 1);
  SymmetricMatrix outer_product(k + 1);
  for (size_t g = 0; g < sample.groups.size(); ++g) {
    Vector score(k + 1);
    double slope = 0;
    for (size_t i = sample.groups[g].begin; i < sample.groups[g].end; ++i) {
      const Derivatives d = LogBernoulli(link, sample.y()[i], index[i]);
      for (size_t j = 0; j < k; ++j) score[j] += d.first * sample.x[j][i];
      slope += d.first;
      score[k] += d.second;
    }
    // The sum of first derivatives must be complete before it is squared: with first derivatives
    // 0.5 and -0.2 and second derivatives -0.6 and -0.4, the element is -1.0 + 0.09 = -0.91. The
    // half is dropped, as scaling one element of every score leaves the quadratic form unchanged.
    score[k] += slope * slope;
    // A group counts as one unit, with the weight of its first row.
    const double weight = sample.weight(sample.groups[g].begin);
    AddScaled(total, weight, score);
    AddOuterProduct(outer_product, weight, score);
  }
  const auto inverse = InvertSymmetricMatrix(outer_product, kSingularTolerance);
  if (!inverse) return std::nullopt;
  return ChiSquaredTest{QuadraticForm(*inverse, total), 1};
}

}  // namespace rorode
