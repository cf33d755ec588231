/*
 * Integrates a shared normal effect out of each group's likelihood by a weighted sum over
 * quadrature nodes, and forms the score in the same call. Each node shifts the indexes and
 * evaluates the density for the whole group. The group's log density at each node then turns into
 * a posterior weight, and these weights average the slopes saved from the nodes.
 */
#include "criteria/random_effects.h"

#include <algorithm>
#include <cmath>

#include "numerics/linear_algebra.h"

namespace rorode {

// The base class is initialised before the members, so it reads the sizes of `density` and
// `loadings` before they are moved from.
RandomEffectsLikelihood::RandomEffectsLikelihood(const EstimationSample& sample,
                                                 std::shared_ptr<const Density> density,
                                                 QuadratureRule rule, std::vector<Loading> loadings)
    : Likelihood(Units::Groups(sample), density->parameter_count() + loadings.size()),
      density_(std::move(density)),
      nodes_(std::move(rule.nodes)),
      loadings_(std::move(loadings)) {
  for (const double weight : rule.weights) log_weights_.push_back(std::log(weight));
}

TileFunction RandomEffectsLikelihood::At(VectorView b) const {
  density_->Check(b.first(density_->parameter_count()));
  return EachUnit([this, b](Unit& group) { return GroupLogLikelihood(b, group); });
}

// The score is the mean, over the posterior of v, of the score given v.
double RandomEffectsLikelihood::GroupLogLikelihood(VectorView b, Unit& group) const {
  const Block observations = units().observations(group.number);
  const size_t size = observations.size();
  const size_t index_count = density_->indexes().size();
  const size_t first_loading = b.size() - loadings_.size();
  IndexBatch batch(density_->indexes(), b, observations);
  // A copy, since each node overwrites the batch's indexes and must start again from the unshifted
  // ones.
  const Matrix fixed_part = batch.indexes();

  Vector posterior(nodes_.size());
  // The slopes of every node are kept because no posterior weight is known until the last node is
  // done. In a row, index m at observation i stands at m * size + i.
  Matrix slopes(nodes_.size(), index_count * size);
  Vector log_density(size);
  for (size_t h = 0; h < nodes_.size(); ++h) {
    batch.indexes() = fixed_part;
    for (size_t l = 0; l < loadings_.size(); ++l) {
      // With a parameter of 0.5, scale 1 and a node at -1.2, the index falls by 0.6 for the whole
      // group.
      const double shift = b[first_loading + l] * loadings_[l].scale * nodes_[h];
      for (double& index : batch.indexes().row(loadings_[l].index)) index += shift;
    }
    batch.Evaluate(*density_, log_density, false, nodes_[h]);
    posterior[h] = log_weights_[h] + Sum(log_density);
    std::ranges::copy(batch.first().elements(), slopes.row(h).begin());
  }
  const double log_likelihood = NormalizeLogTerms(posterior);

  Matrix mean_slope(index_count, size);
  for (size_t h = 0; h < nodes_.size(); ++h) {
    // The derivatives at a node that has no weight may be infinite.
    if (posterior[h] == 0) continue;
    AddScaled(mean_slope.elements(), posterior[h], slopes.row(h));
    for (size_t l = 0; l < loadings_.size(); ++l) {
      // The shift's derivative in the parameter is scale * node for every observation, so only the
      // sum of the slopes is needed. The score is added up over the nodes, so it must start at
      // zero.
      const double slope = Sum(slopes.row(h).subspan(loadings_[l].index * size, size));
      group.score[first_loading + l] += posterior[h] * loadings_[l].scale * nodes_[h] * slope;
    }
  }
  for (size_t m = 0, parameter = 0; m < index_count; ++m) {
    for (const VectorView x : batch.regressors(m)) {
      group.score[parameter++] = Dot(mean_slope.row(m), x);
    }
  }
  // The derivative of the group's log likelihood in a constant added to the first index.
  group.residual = Sum(mean_slope.row(0));
  return log_likelihood;
}

// Taking out the largest term first keeps the exponentials from all underflowing to 0. Terms -1000
// and -1001 become 1 and 0.368, then shares 0.731 and 0.269, and the result is -999.687. `terms`
// must not be empty.
double NormalizeLogTerms(std::span<double> terms) {
  const double largest = std::ranges::max(terms);
  for (double& term : terms) term = std::exp(term - largest);
  const double sum = Sum(terms);
  Scale(terms, 1 / sum);
  return largest + std::log(sum);
}

}  // namespace rorode
