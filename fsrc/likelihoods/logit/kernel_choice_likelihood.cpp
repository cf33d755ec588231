/*
 * Smooths the outcomes over the index with a kernel and scores the resulting probabilities.
 * ScaledIndexes puts the index in units of the bandwidth, SumsAround gathers the kernel sums at a
 * point, and the criterion, the fitted probabilities and the slope at the mean are all ratios of
 * those sums.
 */
#include "likelihoods/logit/kernel_choice_likelihood.h"

#include <algorithm>
#include <cmath>

#include "numerics/cross_products.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

constexpr size_t kGrain = 64;
// Keeps the logarithms finite where all neighbours had the other outcome.
constexpr double kSmallestProbability = 1e-9;

// Up to a constant factor.
Derivatives Kernel(LinkCdf kernel, double distance) {
  // The missing constant cancels, because the sums of the kernel and of its slope are used only as
  // ratios to the total weight.
  if (kernel == LinkCdf::Normal) {
    const double density = std::exp(-distance * distance / 2);
    return {density, -distance * density};
  }
  // The density is even, so it is computed from the absolute distance, where the exponential
  // cannot overflow, and the sign returns with the slope. At distance 0 this gives 1/4 and 0.
  const double e = std::exp(-std::abs(distance));
  const double larger = 1 / (1 + e);
  const double density = e * larger * larger;
  return {density, -std::copysign(density * (1 - e) * larger, distance)};
}

}  // namespace

KernelChoiceLikelihood::KernelChoiceLikelihood(const EstimationSample& sample, LinkCdf kernel,
                                               double bandwidth)
    : Likelihood(Units::Observations(sample, kGrain), sample.x.size()),
      y_(sample.y()),
      x_(sample.x),
      kernel_(kernel),
      bandwidth_(bandwidth) {}

// Distances between these are in bandwidths, so a derivative by b must be divided by the bandwidth
// once more.
Vector KernelChoiceLikelihood::ScaledIndexes(VectorView b) const {
  return IndexesOf(x_, b) / bandwidth_;
}

KernelChoiceLikelihood::KernelSums KernelChoiceLikelihood::SumsAround(
    double point, VectorView indexes, std::optional<size_t> left_out) const {
  KernelSums sums{.slopes = Vector(indexes.size())};
  for (size_t j = 0; j < indexes.size(); ++j) {
    // An empty `left_out` equals no j. The place of a skipped observation in `slopes` stays 0, so
    // later sums can run over the whole sample.
    if (j == left_out) continue;
    const Derivatives kernel = Kernel(kernel_, point - indexes[j]);
    sums.weight += kernel.value;
    sums.weighted_y += kernel.value * y_[j];
    sums.slopes[j] = kernel.first;
  }
  return sums;
}

TileFunction KernelChoiceLikelihood::At(VectorView b) const {
  return EachUnit(
      [this, indexes = ScaledIndexes(b)](Unit& unit) { return LogLikelihood(indexes, unit); });
}

// dP/db is the sum of K'(j) (y_j - P) (x_i - x_j), over h times the sum of K(j).
double KernelChoiceLikelihood::LogLikelihood(VectorView indexes, Unit& unit) const {
  const size_t i = unit.number;
  KernelSums sums = SumsAround(indexes[i], indexes, i);
  const double smoothed = sums.probability();
  const double p = std::clamp(smoothed, kSmallestProbability, 1 - kSmallestProbability);
  // A clamped probability is constant, so its derivatives are 0. If y is 1 and the neighbours all
  // had 0, the term is ln 1e-9, about -20.7.
  if (p != smoothed) {
    unit.residual = 0;
    for (size_t k = 0; k < x_.size(); ++k) unit.score[k] = 0;
    return y_[i] * std::log(p) + (1 - y_[i]) * std::log1p(-p);
  }

  for (size_t j = 0; j < indexes.size(); ++j) sums.slopes[j] *= y_[j] - p;
  const double slope = Sum(sums.slopes);
  const double factor = (y_[i] - p) / (p * (1 - p) * bandwidth_ * sums.weight);
  for (size_t k = 0; k < x_.size(); ++k) {
    // Splitting x_i - x_j lets the sum over j be one product per regressor.
    unit.score[k] = factor * (slope * x_[k][i] - LongDot(sums.slopes, x_[k]));
  }
  unit.residual = factor * slope;
  return y_[i] * std::log(p) + (1 - y_[i]) * std::log1p(-p);
}

Vector KernelChoiceLikelihood::Probabilities(VectorView b) const {
  const Vector indexes = ScaledIndexes(b);
  Vector probabilities(indexes.size());
  const auto smooth = [&](Block block) {
    for (size_t i = block.begin; i < block.end; ++i) {
      const KernelSums sums = SumsAround(indexes[i], indexes, i);
      // Not clamped as in the criterion, so exact zeros and ones can appear.
      probabilities[i] = sums.weight > 0 ? sums.probability() : y_[i];
    }
  };
  ParallelBlocks(indexes.size(), smooth, kGrain);
  return probabilities;
}

double KernelChoiceLikelihood::SlopeAtMean(VectorView b) const {
  const Vector indexes = ScaledIndexes(b);
  // The mean is a point rather than an observation, so nobody is left out.
  const KernelSums sums = SumsAround(Sum(indexes) / static_cast<double>(indexes.size()), indexes);
  if (sums.weight == 0) return 0;
  return (LongDot(sums.slopes, y_) - sums.probability() * Sum(sums.slopes)) /
         (bandwidth_ * sums.weight);
}

}  // namespace rorode
