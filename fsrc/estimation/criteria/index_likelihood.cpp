/*
 * Evaluates a density over one tile of observations and turns its derivatives in the indexes into
 * scores, or a weighted gradient, in the parameters. At checks the parameters once, and its
 * function then runs for each tile.
 */
#include "criteria/index_likelihood.h"

#include <algorithm>

#include "numerics/cross_products.h"

namespace rorode {
namespace {

void FillTile(const Density& density, VectorView b, Tile& tile) {
  IndexBatch batch(density.indexes(), b, tile.units);
  density.LogDensities(batch, tile.log_likelihood, tile.hessian != nullptr);
  std::ranges::copy(batch.first().row(0), tile.residual.begin());
  for (size_t m = 0, parameter = 0; m < density.indexes().size(); ++m) {
    for (const VectorView x : batch.regressors(m)) {
      if (tile.gradient.empty()) {
        MultiplyElements(batch.first().row(m), x, tile.scores[parameter++]);
      } else {
        tile.gradient[parameter++] += LongDotOfProduct(tile.weights, batch.first().row(m), x);
      }
    }
  }
  // With a gradient, tile.scores is left unfilled, and the flag says so.
  tile.gradient_added = !tile.gradient.empty();
  // Curvatures of unweighted observations are taken as they are, not times 1.
  if (tile.hessian)
    AddIndexHessian(batch, tile.weighted ? tile.weights : VectorView(), *tile.hessian);
}

}  // namespace

TileFunction IndexLikelihood::At(VectorView b) const {
  density_->Check(b);
  // The function keeps this and the view b, so both must outlive it.
  return [this, b](Tile& tile) { FillTile(*density_, b, tile); };
}

}  // namespace rorode
