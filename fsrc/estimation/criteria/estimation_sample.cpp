/*
 * Computes weighted totals and means over a sample, and derives new samples from it. An empty
 * weight vector means a weight of 1 throughout, so the sums branch on weighted(). Where yields
 * ascending observation numbers, the order that Select needs.
 */
#include "criteria/estimation_sample.h"

#include "numerics/blockwise_sum.h"

namespace rorode {

double EstimationSample::SumOfWeights() const {
  if (!weighted()) return static_cast<double>(size());
  double sum = 0;
  for (const double w : weights) sum += w;
  return sum;
}

double EstimationSample::Sum(VectorView values) const {
  // Without weights the size comes from the sample, so `values` must have at least size()
  // elements.
  if (!weighted()) return BlockwiseSum::Of(values.data(), size());
  return ParallelSum(size(), 0.0, [&](Block block, double& total) {
    double sum = 0;
    for (size_t i = block.begin; i < block.end; ++i) sum += weight(i) * values[i];
    // Each block adds up in a local and writes its total once, at the end.
    total = sum;
  });
}

double EstimationSample::Mean(VectorView values) const { return Sum(values) / SumOfWeights(); }

Vector EstimationSample::Means(const SeriesList& list) const {
  const double total_weight = SumOfWeights();
  Vector means;
  for (const Series& series : list) means.push_back(Sum(series) / total_weight);
  return means;
}

EstimationSample EstimationSample::WithEquation(Series dependent, SeriesList regressors) const {
  // The members are given in order of declaration; the empty braces leave z without series.
  return {rows, {std::move(dependent)}, std::move(regressors), {}, weights, groups, clusters};
}

std::vector<size_t> EstimationSample::Where(const std::function<bool(size_t)>& passes) const {
  std::vector<size_t> observations;
  for (size_t i = 0; i < size(); ++i) {
    if (passes(i)) observations.push_back(i);
  }
  return observations;
}

EstimationSample EstimationSample::Select(std::span<const size_t> observations) const {
  // groups.Select walks forward only, so the observations must ascend.
  EstimationSample selected{.lhs = rorode::Select(lhs, observations),
                            .x = rorode::Select(x, observations),
                            .z = rorode::Select(z, observations),
                            .weights = rorode::Select(weights, observations),
                            .groups = groups.Select(observations)};
  for (const size_t i : observations) selected.rows.push_back(rows[i]);
  if (clusters) selected.clusters = clusters->Select(observations);
  return selected;
}

}  // namespace rorode
