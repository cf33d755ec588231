/*
 * Evaluates densities that depend on an observation through linear indexes, with derivatives taken
 * in the indexes and turned into parameter derivatives through the regressors. A batch computes
 * the index values of a block of observations once, hands out a point that refers to its arrays,
 * and later supplies the curvature that AddIndexHessian sums. Second derivatives are kept for the
 * lower triangle only, and count only when they were wanted.
 */
#include "criteria/density.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "numerics/cross_products.h"

namespace rorode {

// A density whose mean is asked for must override this.
double Density::Mean(DensityPoint&) const { throw std::logic_error("The density has no mean"); }

void Density::Means(IndexBatch& batch, std::span<double> values) const {
  batch.Evaluate([this](DensityPoint& at) { return Mean(at); }, values, false);
}

void Density::MeansWithDerivatives(IndexBatch& batch, std::span<double> values,
                                   bool wants_second) const {
  batch.Evaluate([this](DensityPoint& at) { return Mean(at); }, values, wants_second);
}

size_t ParameterCount(std::span<const LinearIndex> indexes) {
  size_t count = 0;
  for (const LinearIndex& index : indexes) count += index.parameter_count();
  return count;
}

void ClearDerivatives(DensityPoint& at, size_t index_count) {
  for (size_t m = 0; m < index_count; ++m) {
    at.first(m) = 0;
    for (size_t n = 0; at.wants_second() && n <= m; ++n) at.second(m, n) = 0;
  }
}

// d p = p d ln p, and d2 p = p (d2 ln p + d ln p d ln p').
double FromLogarithm(DensityPoint& at, size_t index_count, double log_p) {
  const double p = std::exp(log_p);
  // Second derivatives come first, because they need d ln p before the last loop turns it into d
  // p. With p = 0.5, a first derivative of 2 and a second of -1, the second becomes 0.5 * (-1 + 4)
  // = 1.5 and the first 1.
  for (size_t m = 0; at.wants_second() && m < index_count; ++m) {
    for (size_t n = 0; n <= m; ++n)
      at.second(m, n) = p * (at.second(m, n) + at.first(m) * at.first(n));
  }
  for (size_t m = 0; m < index_count; ++m) at.first(m) *= p;
  return p;
}

size_t Density::parameter_count() const { return ParameterCount(indexes_); }

// A point that stands alone, with a stride of 1 and arrays of its own. It holds addresses inside
// those vectors, so they must not be resized afterwards.
FreePoint::FreePoint(size_t index_count, size_t observation, bool wants_second)
    : indexes_(index_count),
      first_(index_count),
      second_(SymmetricMatrix::PackedSize(index_count)) {
  point_.observation_ = observation;
  point_.stride_ = 1;
  point_.indexes_ = indexes_.data();
  point_.first_ = first_.data();
  point_.second_ = second_.data();
  point_.wants_second_ = wants_second;
}

// Zeroes what an earlier use left in the derivatives. The index values stay as they were.
DensityPoint& FreePoint::Clear() {
  std::ranges::fill(first_, 0.0);
  std::ranges::fill(second_, 0.0);
  return point_;
}

void Density::LogDensities(IndexBatch& batch, std::span<double> values, bool wants_second) const {
  batch.Evaluate(*this, values, wants_second);
}

double Density::TotalLogDensity(IndexBatch& batch, double effect, bool wants_second,
                                double start) const {
  return batch.Total(*this, effect, wants_second, start);
}

IndexBatch::IndexBatch(std::span<const LinearIndex> indexes, VectorView b, Block observations)
    : observations_(observations),
      indexes_(indexes.size(), observations.size()),
      first_(indexes.size(), observations.size()),
      second_(SymmetricMatrix::PackedSize(indexes.size()), observations.size()) {
  // Parameters lie one index after another: with three regressors in the first index, the second
  // starts at place 3.
  for (size_t m = 0, parameter = 0; m < indexes.size(); ++m) {
    std::vector<VectorView>& columns = regressors_.emplace_back();
    columns.reserve(indexes[m].parameter_count());
    for (const Series& x : indexes[m].regressors()) columns.push_back(RowsOf(x, observations));
    if (indexes[m].is_scalar()) {
      // A column of ones lets a scalar's parameter be treated like a coefficient. It is made once,
      // since regressors_ keeps views of it.
      if (ones_.empty()) ones_ = Vector(observations.size(), 1.0);
      columns.push_back(ones_);
    }
    AddLinearCombination(indexes_.row(m), columns, {0, observations.size()}, b.subspan(parameter));
    first_parameters_.push_back(parameter);
    parameter += columns.size();
  }
}

namespace {

// The block of indexes m and n is the sum of w d2 ln f / d index_m d index_n times x_m x_n'.
void AddHessianBlock(const IndexBatch& batch, size_t m, size_t n, VectorView weights,
                     SymmetricMatrix& hessian) {
  const Columns x = batch.regressors(m);
  const Columns z = batch.regressors(n);
  const Block rows{0, batch.size()};
  const VectorView second = batch.second(m, n);
  // A copy, so the weights do not change the derivatives kept in the batch.
  Vector curvature(second.begin(), second.end());
  if (!weights.empty()) MultiplyElements(weights, curvature, curvature);
  // With m at 0, n is 0 too and the block begins at the corner of the Hessian, so it can be added
  // in place.
  if (m == 0) return AddCrossProducts(hessian, x, rows, curvature);

  Matrix block(x.size(), z.size());
  // With a single regressor in index m the block is one row, so that regressor goes into the
  // weights and one pass over z is enough.
  if (x.size() == 1) {
    MultiplyElements(curvature, x.front(), curvature);
    AddColumnProducts(block.row(0), z, rows, curvature);
  } else {
    AddCrossProducts(block, x, z, rows, curvature);
  }
  for (size_t j = 0; j < x.size(); ++j) {
    // In the block of an index with itself, (j, k) and (k, j) are one element of the Hessian.
    // Adding only the lower triangle keeps the terms off the diagonal from being counted twice.
    for (size_t k = 0; k < (m == n ? j + 1 : z.size()); ++k) {
      hessian(batch.first_parameter(m) + j, batch.first_parameter(n) + k) += block(j, k);
    }
  }
}

}  // namespace

void AddIndexHessian(const IndexBatch& batch, VectorView weights, SymmetricMatrix& hessian) {
  for (size_t m = 0; m < batch.index_count(); ++m) {
    // n never passes m, so each pair of indexes is added once, below the diagonal.
    for (size_t n = 0; n <= m; ++n) AddHessianBlock(batch, m, n, weights, hessian);
  }
}

DensityPoint IndexBatch::FirstPoint(bool wants_second, double effect) {
  // Nothing may be left from an earlier evaluation of the same batch. Second derivatives that are
  // not wanted are not cleared and may hold old values.
  std::ranges::fill(first_.elements(), 0.0);
  if (wants_second) std::ranges::fill(second_.elements(), 0.0);
  DensityPoint point;
  point.observation_ = observations_.begin;
  // Each index has a row of the block's length, so the next index of the same observation lies one
  // stride further on. The point refers to the batch's arrays, and the batch must outlive it.
  point.stride_ = observations_.size();
  point.indexes_ = indexes_.elements().data();
  point.first_ = first_.elements().data();
  point.second_ = second_.elements().data();
  point.effect_ = effect;
  point.wants_second_ = wants_second;
  return point;
}

}  // namespace rorode
