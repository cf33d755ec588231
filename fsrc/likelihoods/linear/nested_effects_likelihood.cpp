/*
 * Computes the likelihood one stratum at a time from sums over its clusters, so the covariance
 * matrix of a stratum is never formed or inverted. The constructor sorts the clusters into their
 * strata, and both the likelihood and SlopeInformation walk that table. Dual numbers carry the
 * derivatives for the three variance parameters, while the score of the coefficients is written
 * out by hand.
 */
#include "likelihoods/linear/nested_effects_likelihood.h"

#include <cmath>

#include "criteria/dual.h"
#include "numerics/linear_algebra.h"

namespace rorode {

NestedEffectsLikelihood::NestedEffectsLikelihood(const EstimationSample& sample,
                                                 const GroupLayout& clusters)
    : Likelihood(Units::Groups(sample, /*grain=*/4), sample.x.size() + 3),
      y_(sample.y()),
      x_(sample.x),
      clusters_of_stratum_(sample.groups.size()) {
  // One forward pass suffices only if clusters and strata both come in row order, since `stratum`
  // never moves back. With strata [0, 6) and [6, 10), a cluster that begins at row 6 goes to the
  // second.
  size_t stratum = 0;
  for (size_t c = 0; c < clusters.size(); ++c) {
    while (clusters[c].begin >= sample.groups[stratum].end) ++stratum;
    clusters_of_stratum_[stratum].push_back(clusters[c]);
  }
}

TileFunction NestedEffectsLikelihood::At(VectorView b) const {
  return EachUnit([b, this](Unit& unit) { return StratumLogLikelihood(b, unit); });
}

double NestedEffectsLikelihood::StratumLogLikelihood(VectorView b, Unit& unit) const {
  using Number = Dual<3>;
  const size_t k = x_.size();
  const Number log_precision = Number::Variable(b[k], 0);
  const Number precision = Exp(log_precision);
  // Squaring makes the sign of the parameter irrelevant. It also makes the derivative 0 at exactly
  // 0, whatever the data.
  const Number cluster_ratio = Square(Number::Variable(b[k + 1], 1));
  const Number stratum_ratio = Square(Number::Variable(b[k + 2], 2));

  const Block rows = units().observations(unit.number);
  const std::vector<Block>& clusters = clusters_of_stratum_[unit.number];
  Vector e(rows.size());
  for (size_t i = rows.begin; i < rows.end; ++i) e[i - rows.begin] = y_[i] - IndexOf(x_, b, i);
  const auto residuals_of = [&](Block cluster) {
    return VectorView(e).subspan(cluster.begin - rows.begin, cluster.size());
  };

  // e' Omega^-1 e and ln |Omega|, both in units of var e.
  Number form = SumOfSquares(e);
  Number log_determinant;
  Number effective_size;
  Number effective_sum;
  // Each cluster effect is a rank-one term, removed here, and the stratum effect is another,
  // removed after the loop from the sums left over. A single cluster of 3 with ratios 0.5 and 1
  // gives c = 2.5, an effective size of 1.2 and d = 2.2; c d = 5.5 is the determinant of I + 1.5
  // J.
  for (const Block cluster : clusters) {
    const double n = cluster.size();
    const double sum = Sum(residuals_of(cluster));
    const Number c = 1.0 + n * cluster_ratio;
    form -= sum * sum * cluster_ratio / c;
    log_determinant += Log(c);
    effective_size += n / c;
    effective_sum += sum / c;
  }
  const Number d = 1.0 + stratum_ratio * effective_size;
  form -= stratum_ratio * Square(effective_sum) / d;
  log_determinant += Log(d);
  const double n = rows.size();
  const Number log_likelihood =
      0.5 * (n * log_precision - precision * form - log_determinant) - n * kLogRootTwoPi;

  // The score of b is X' Omega^-1 e: the residuals less the predictions of the two effects.
  const double stratum_effect = stratum_ratio.value * effective_sum.value / d.value;
  // The clusters must cover the stratum: a row outside them would count in the sum of squares but
  // add nothing to this score.
  for (const Block cluster : clusters) {
    const double effects = (cluster_ratio.value * Sum(residuals_of(cluster)) + stratum_effect) /
                           (1 + cluster.size() * cluster_ratio.value);
    for (size_t i = cluster.begin; i < cluster.end; ++i) {
      const double slope = precision.value * (e[i - rows.begin] - effects);
      for (size_t j = 0; j < k; ++j) unit.score[j] += slope * x_[j][i];
    }
  }
  for (size_t m = 0; m < 3; ++m) unit.score[k + m] = log_likelihood.first[m];
  return log_likelihood.value;
}

// Applies the two reductions of StratumLogLikelihood to the regressors instead of the residuals.
// The precision is a common factor, so it multiplies the finished sum.
SymmetricMatrix NestedEffectsLikelihood::SlopeInformation(VectorView b) const {
  const size_t k = x_.size();
  const double cluster_ratio = b[k + 1] * b[k + 1];
  const double stratum_ratio = b[k + 2] * b[k + 2];
  SymmetricMatrix information(k);
  for (const std::vector<Block>& clusters : clusters_of_stratum_) {
    Vector effective_sum(k);
    double effective_size = 0;
    for (const Block cluster : clusters) {
      Vector sum(k);
      for (size_t i = cluster.begin; i < cluster.end; ++i) {
        const Vector x = ObservationOf(x_, i);
        AddOuterProduct(information, 1, x);
        sum += x;
      }
      const double c = 1 + cluster.size() * cluster_ratio;
      AddOuterProduct(information, -cluster_ratio / c, sum);
      AddScaled(effective_sum, 1 / c, sum);
      effective_size += cluster.size() / c;
    }
    // Needs the sums over all clusters of the stratum, so it follows their loop.
    AddOuterProduct(information, -stratum_ratio / (1 + stratum_ratio * effective_size),
                    effective_sum);
  }
  return std::exp(b[k]) * information;
}

}  // namespace rorode
