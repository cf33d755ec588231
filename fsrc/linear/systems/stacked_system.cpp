/*
 * Forms the cross products of all regressors and dependent variables once, so that a GLS solution
 * for a new covariance just reweights them and does not go back to the data.
 */
#include "linear/systems/stacked_system.h"

#include "numerics/cross_products.h"
#include "numerics/factorization.h"

namespace rorode {

StackedSystem::StackedSystem(std::span<const SystemEquation> equations, VectorView weights) {
  std::vector<VectorView> x;
  std::vector<VectorView> y;
  for (const SystemEquation& equation : equations) {
    blocks_.push_back({x.size(), x.size() + equation.x.size()});
    for (const Series& column : equation.x) x.push_back(column.values());
    // The places just added get the index of this equation, before y grows: 2 regressors and then
    // 1 give 0, 0, 1.
    equation_of_.resize(x.size(), y.size());
    y.push_back(equation.y.values());
  }
  moments_ = CrossProducts(x, weights);
  cross_moments_ = CrossProducts(x, y, weights);
}

std::optional<SystemEstimates> StackedSystem::Solve(const SymmetricMatrix& inverse_sigma) const {
  const Matrix precisions = inverse_sigma.ToFull();
  SymmetricMatrix normal = moments_;
  Vector right_side;
  // Each moment is weighted by the precision between the equations of its two regressors; the
  // lower triangle is enough. The right side sums over all dependent variables, since GLS lets a
  // regressor draw on the other equations too.
  for (size_t i = 0; i < normal.order(); ++i) {
    const VectorView row = precisions.row(equation_of_[i]);
    for (size_t j = 0; j <= i; ++j) normal(i, j) *= row[equation_of_[j]];
    right_side.push_back(Dot(row, cross_moments_.row(i)));
  }
  const std::optional<Cholesky> factor = Cholesky::Of(normal, kSingularTolerance);
  if (!factor) return std::nullopt;
  return SystemEstimates{factor->Solve(right_side), factor->Inverse()};
}

}  // namespace rorode
