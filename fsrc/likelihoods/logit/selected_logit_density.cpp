/*
 * Averages, over the simulated draws of an observation, a logit probability times a probit
 * probability, and returns the logarithm of that average with its slopes. Layout fixes the order
 * of the indexes on which the class's place functions rely. LogDensity calls OutcomeProbability
 * once per draw where the outcome was seen, and uses the residuals it leaves behind before the
 * next draw overwrites them.
 */
#include "likelihoods/logit/selected_logit_density.h"

#include <algorithm>
#include <cmath>

#include "numerics/probability/normal.h"

namespace rorode {
namespace {

std::vector<LinearIndex> Layout(size_t blocks, const SeriesList& x, const SeriesList& z) {
  std::vector<LinearIndex> indexes(blocks, x);
  indexes.insert(indexes.end(), blocks + 1, LinearIndex::Scalar());
  // With two blocks the order is x, x, loading, loading, z, loading, which puts z at 4 = 2 *
  // blocks_; with one block it is x, z, loading, loading.
  indexes.insert(indexes.end() - (blocks == 1 ? 2 : 1), z);
  return indexes;
}

}  // namespace

SelectedLogitDensity::SelectedLogitDensity(Series codes, size_t outcomes, const SeriesList& x,
                                           const SeriesList& z, Matrix draws)
    : Density(Layout(outcomes - 1, x, z)),
      codes_(std::move(codes)),
      blocks_(outcomes - 1),
      draws_(std::move(draws)) {}

double SelectedLogitDensity::OutcomeProbability(const DensityPoint& at, double draw,
                                                std::span<double> residuals) const {
  // Starts at 0, the utility of outcome 0, so that no exponent below is positive and none can
  // overflow.
  double largest = 0;
  for (size_t m = 0; m < blocks_; ++m) {
    residuals[m] = at.index(m) + at.index(loading_index(m)) * draw;
    largest = std::max(largest, residuals[m]);
  }
  const double base = std::exp(-largest);
  double sum = base;
  for (double& term : residuals) sum += term = std::exp(term - largest);

  const auto outcome = static_cast<size_t>(codes_[at.observation()]);
  const double probability = (outcome == 0 ? base : residuals[outcome - 1]) / sum;
  for (size_t m = 0; m < blocks_; ++m) residuals[m] = (m + 1 == outcome) - residuals[m] / sum;
  return probability;
}

double SelectedLogitDensity::LogDensity(DensityPoint& at) const {
  const bool selected = codes_[at.observation()] != kNotSelected;
  const double sign = selected ? 1 : -1;
  Vector residuals(selected ? blocks_ : 0);
  double sum = 0;
  for (const double draw : draws_.row(at.observation())) {
    const double t = sign * (at.index(probit_index()) + at.index(probit_loading_index()) * draw);
    const double logit = selected ? OutcomeProbability(at, draw, residuals) : 1;
    const double term = logit * StandardNormalCdf(t);
    const double probit_slope = logit * sign * StandardNormalDensity(t);
    sum += term;
    at.first(probit_index()) += probit_slope;
    at.first(probit_loading_index()) += probit_slope * draw;
    for (size_t m = 0; m < residuals.size(); ++m) {
      at.first(m) += term * residuals[m];
      at.first(loading_index(m)) += term * residuals[m] * draw;
    }
  }
  // The slopes were added up with +=, so they must be zero on entry. Dividing by the sum makes
  // them those of the logarithm; the number of draws cancels.
  for (size_t m = 0; m < indexes().size(); ++m) at.first(m) /= sum;
  return std::log(sum / static_cast<double>(draws_.columns()));
}

}  // namespace rorode
