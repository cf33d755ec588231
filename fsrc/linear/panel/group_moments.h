// The variation of columns within and between groups, and least squares from such moments.
#pragma once

#include <optional>

#include "criteria/estimation_sample.h"
#include "numerics/cross_products.h"

namespace rorode {

struct GroupMoments {
  Vector weights;          // The sum of each group's weights, which without weights is its size.
  SeriesList means;        // For each column, its mean in each group.
  SymmetricMatrix within;  // Exactly 0 for a column that is constant in every group.
  CentredMoments between;  // Of the group means, whose own means are those of all observations.

  SymmetricMatrix total() const { return within + between.products; }
  // The sums of squares of the last column, which in a regression is y.
  double within_squares() const { return within.packed().back(); }
  double between_squares() const { return between.products.packed().back(); }
  double total_squares() const { return within_squares() + between_squares(); }
};

// One pass over the data, on all cores. Empty weights are all 1.
GroupMoments ComputeGroupMoments(const SeriesList& columns, const GroupLayout& groups,
                                 VectorView weights = {});
// Of the regressors and then y.
GroupMoments RegressionMoments(const EstimationSample& sample);

// Each column less the share theta(i) of its group mean; without theta, less the whole mean.
SeriesList Demeaned(const SeriesList& columns, std::span<const Series> means,
                    const GroupLayout& groups, VectorView theta = {});

// The shares that make the disturbances e(i,t) + u(i) uncorrelated.
Vector QuasiDemeaningShares(VectorView group_weights, double e_variance, double u_variance);

// Those of the first `count` columns that have next to nothing left of their total variation.
std::vector<size_t> ColumnsWithoutVariation(const SymmetricMatrix& left,
                                            const SymmetricMatrix& total, size_t count);

// The inverse of cross products in which a column that depends on earlier ones gets zeros. Which
// columns those are does not depend on their units.
SymmetricMatrix GeneralizedInverse(const SymmetricMatrix& products);

struct MomentFit {
  Vector coefficients;
  SymmetricMatrix inverse_moments;
  double sum_of_squares = 0;
};

// The regression of the last column on the others. Nothing if those are collinear.
std::optional<MomentFit> SolveMoments(const SymmetricMatrix& products);
// The same with a constant, whose coefficient comes last.
std::optional<MomentFit> SolveMoments(const CentredMoments& moments);

// Appends the constant ybar - b'xbar, with its covariances. ybar is uncorrelated with the slopes.
void AppendConstant(Vector& b, SymmetricMatrix& covariance, VectorView means,
                    double variance_of_mean);

// The sum of squares of y - x'b, from the cross products of x and then y.
double ResidualSquares(const SymmetricMatrix& products, VectorView b);

}  // namespace rorode
