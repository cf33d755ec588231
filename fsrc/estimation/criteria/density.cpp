#include "criteria/density.h"

#include <algorithm>

namespace rorode {

size_t Density::parameter_count() const {
  size_t count = 0;
  for (const LinearIndex& index : indexes_) count += index.parameter_count();
  return count;
}

DensityBatch::DensityBatch(const Density& density, VectorView b, Block observations)
    : density_(density),
      observations_(observations),
      ones_(observations.size(), 1.0),
      indexes_(density.indexes().size(), observations.size()),
      first_(indexes_.rows(), observations.size()),
      second_(SymmetricMatrix::PackedSize(indexes_.rows()), observations.size()) {
  for (size_t m = 0; m < indexes_.rows(); ++m) {
    const LinearIndex& index = density.indexes()[m];
    if (index.is_scalar()) {
      std::ranges::fill(indexes_.row(m), b.front());
    } else {
      ComputeIndexes(index.regressors(), b, observations.begin, indexes_.row(m));
    }
    b = b.subspan(index.parameter_count());
  }
}

void DensityBatch::Evaluate(std::span<double> log_density, bool wants_second, double effect) {
  std::ranges::fill(first_.elements(), 0.0);
  if (wants_second) std::ranges::fill(second_.elements(), 0.0);
  DensityPoint point;
  point.stride_ = observations_.size();
  point.effect_ = effect;
  point.wants_second_ = wants_second;
  for (size_t t = 0; t < observations_.size(); ++t) {
    point.observation_ = observations_.begin + t;
    point.indexes_ = indexes_.elements().data() + t;
    point.first_ = first_.elements().data() + t;
    point.second_ = second_.elements().data() + t;
    log_density[t] = density_.LogDensity(point);
  }
}

std::vector<VectorView> DensityBatch::regressors(size_t m) const {
  const LinearIndex& index = density_.indexes()[m];
  if (index.is_scalar()) return {ones_};
  std::vector<VectorView> columns = ViewsOf(index.regressors());
  for (VectorView& column : columns) column = column.subspan(observations_.begin, ones_.size());
  return columns;
}

}  // namespace rorode
