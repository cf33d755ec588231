/*
 * Builds the middle matrix of a robust covariance and multiplies it by the outer one on both
 * sides. The middle matrix is a weighted cross product in each case; what differs is the series
 * that enter it: the given ones, moving sums of scores, or centred cluster totals. Each element of
 * `x` is one series over the observations.
 */
#include "criteria/sandwich.h"

#include <algorithm>

#include "numerics/cross_products.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

double Factor(VectorView e, size_t i) { return e.empty() ? 1.0 : e[i]; }

}  // namespace

SymmetricMatrix Sandwich(const SymmetricMatrix& bread, const SymmetricMatrix& meat) {
  return SandwichProduct(bread, meat);
}

SymmetricMatrix WhiteMeat(const SeriesList& x, VectorView e) {
  return CrossProducts(ViewsOf(x), ElementProduct(e, e));
}

// The Bartlett sum is the outer product of the moving sums of lags + 1 scores, over lags + 1.
SymmetricMatrix NeweyWestMeat(const SeriesList& x, VectorView e, size_t lags) {
  const size_t n = x.front().size();
  const size_t window = std::min(lags + 1, n);
  // The windows run past both ends, so two scores l apart share window - l of them. With 3 scores
  // and 1 lag the sums are s0, s0 + s1, s1 + s2 and s2; halved, their squares give each score
  // weight 1 and neighbours 1/2.
  std::vector<Vector> moving_sums(x.size(), Vector(n + window - 1));
  for (size_t j = 0; j < x.size(); ++j) {
    double sum = 0;
    for (size_t i = 0; i < moving_sums[j].size(); ++i) {
      if (i < n) sum += Factor(e, i) * x[j][i];
      if (i >= window) sum -= Factor(e, i - window) * x[j][i - window];
      moving_sums[j][i] = sum;
    }
  }
  // Uses the lags asked for, even if the window was cut to n. With n = 3 and 4 lags the width is
  // 5, and the position holding all three scores counts 5 - 3 + 1 = 3 times.
  const double width = static_cast<double>(lags) + 1;
  Vector weights(n + window - 1, 1 / width);
  // A window longer than the sample covers all of it in several positions.
  weights[n - 1] *= 1 + width - static_cast<double>(window);
  return CrossProducts(ViewsOf(moving_sums), weights);
}

SymmetricMatrix ClusterMeat(const SeriesList& x, VectorView e, const ClusterLayout& clusters,
                            bool sample_size_correction) {
  const std::vector<size_t>& stratum = clusters.stratum_of_cluster;
  const size_t n = clusters.cluster_of_observation.size();
  // Has one place for each population factor, so every stratum number must be below their count.
  Vector clusters_in(clusters.population_factors.size());
  for (const size_t h : stratum) ++clusters_in[h];

  std::vector<Vector> totals(x.size(), Vector(stratum.size()));
  for (size_t j = 0; j < x.size(); ++j) {
    Vector& total = totals[j];
    for (size_t i = 0; i < n; ++i)
      total[clusters.cluster_of_observation[i]] += Factor(e, i) * x[j][i];
    Vector stratum_total(clusters_in.size());
    for (size_t c = 0; c < total.size(); ++c) stratum_total[stratum[c]] += total[c];
    for (size_t c = 0; c < total.size(); ++c) {
      // Subtracts the mean total of the stratum's clusters. A cluster alone in its stratum becomes
      // zero and adds nothing.
      total[c] -= stratum_total[stratum[c]] / clusters_in[stratum[c]];
    }
  }

  // 100 observations and 5 series give 99/95. The test n > x.size() keeps the unsigned difference
  // from being zero or wrapping round.
  const double degrees_of_freedom =
      sample_size_correction && n > x.size()
          ? static_cast<double>(n - 1) / static_cast<double>(n - x.size())
          : 1.0;
  Vector weights;
  for (const size_t h : stratum) {
    // Four clusters give 4/3. For a lone cluster, 1 avoids a division by zero, which would turn
    // its zero total into NaN.
    const double centring = clusters_in[h] > 1 ? clusters_in[h] / (clusters_in[h] - 1) : 1.0;
    weights.push_back(centring * clusters.population_factors[h] * degrees_of_freedom);
  }
  return CrossProducts(ViewsOf(totals), weights);
}

}  // namespace rorode
