#include "criteria/index_likelihood.h"

#include <algorithm>

#include "numerics/cross_products.h"

namespace rorode {
namespace {

void MultiplyElements(VectorView a, VectorView b, std::span<double> product) {
  const double* const x = a.data();
  const double* const y = b.data();
  double* const to = product.data();
#pragma omp simd
  for (size_t t = 0; t < product.size(); ++t) to[t] = x[t] * y[t];
}

// The block of indexes m and n is the sum of w d2 ln f / d index_m d index_n times x_m x_n'.
void AddHessianBlock(const IndexBatch& batch, size_t m, size_t n, Tile& tile) {
  const Columns x = batch.regressors(m);
  const Columns z = batch.regressors(n);
  const Block rows{0, tile.units.size()};
  Vector curvature(rows.size());
  MultiplyElements(tile.weights, batch.second(m, n), curvature);
  if (m == 0) return AddCrossProducts(*tile.hessian, x, rows, curvature);

  Matrix block(x.size(), z.size());
  if (x.size() == 1) {
    MultiplyElements(curvature, x.front(), curvature);
    AddColumnProducts(block.row(0), z, rows, curvature);
  } else {
    AddCrossProducts(block, x, z, rows, curvature);
  }
  for (size_t j = 0; j < x.size(); ++j) {
    for (size_t k = 0; k < (m == n ? j + 1 : z.size()); ++k) {
      (*tile.hessian)(batch.first_parameter(m) + j, batch.first_parameter(n) + k) += block(j, k);
    }
  }
}

void FillTile(const Density& density, VectorView b, Tile& tile) {
  IndexBatch batch(density.indexes(), b, tile.units);
  density.LogDensities(batch, tile.log_likelihood, tile.hessian != nullptr);
  std::ranges::copy(batch.first().row(0), tile.residual.begin());
  for (size_t m = 0, parameter = 0; m < density.indexes().size(); ++m) {
    for (const VectorView x : batch.regressors(m)) {
      MultiplyElements(batch.first().row(m), x, tile.scores[parameter++]);
    }
    for (size_t n = 0; tile.hessian && n <= m; ++n) AddHessianBlock(batch, m, n, tile);
  }
}

}  // namespace

TileFunction IndexLikelihood::At(VectorView b) const {
  density_->Check(b);
  return [this, b](Tile& tile) { FillTile(*density_, b, tile); };
}

}  // namespace rorode
