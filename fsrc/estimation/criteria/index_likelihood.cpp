#include "criteria/index_likelihood.h"

#include <algorithm>

#include "criteria/tile_algebra.h"

namespace rorode {
namespace {

// With d_m = d ln f / d index_m, the score is d_m x_m and a block of the Hessian d_mn x_m x_n'.
void FillTile(const Density& density, VectorView b, Tile& tile) {
  DensityBatch batch(density, b, tile.units);
  batch.Evaluate(tile.log_likelihood, tile.hessian != nullptr);
  std::ranges::copy(batch.first().row(0), tile.residual.begin());

  std::vector<std::vector<VectorView>> regressors;
  std::vector<size_t> first_parameter;
  size_t parameter = 0;
  for (size_t m = 0; m < density.indexes().size(); ++m) {
    first_parameter.push_back(parameter);
    for (const VectorView x : regressors.emplace_back(batch.regressors(m))) {
      MultiplyElements(batch.first().row(m), x, tile.scores[parameter++]);
    }
  }
  if (!tile.hessian) return;

  Vector curvature(tile.units.size());
  for (size_t m = 0; m < regressors.size(); ++m) {
    for (size_t n = 0; n <= m; ++n) {
      MultiplyElements(tile.weights, batch.second(m, n), curvature);
      AddTileProducts({regressors[m], first_parameter[m]}, curvature,
                      {regressors[n], first_parameter[n]}, *tile.hessian);
    }
  }
}

}  // namespace

TileFunction IndexLikelihood::At(VectorView b) const {
  density_->Check(b);
  return [this, b](Tile& tile) { FillTile(*density_, b, tile); };
}

}  // namespace rorode
