/*
 * Splits the cross products of a set of columns into a part within groups and a part between group
 * means, then does least squares from such matrices without going back to the rows.
 * ComputeGroupMoments is the pass over the data, and its means also feed Demeaned. The solvers
 * expect the dependent variable as the last row and column of the products, so the column order
 * chosen by RegressionMoments matters to them. The two forms of SolveMoments share one
 * factorization; the centred one then recovers the constant from the means.
 */
#include "linear/panel/group_moments.h"

#include <algorithm>
#include <cmath>

#include "numerics/factorization.h"
#include "numerics/gauss_jordan.h"

namespace rorode {
namespace {

// The deviations of this many rows stay in the cache until their products are formed.
constexpr size_t kTileRows = 768;

// Summing about the first value makes the mean of a constant exact.
double MeanOf(VectorView values, VectorView weights, double sum_of_weights) {
  // The values must not be empty, and without weights sum_of_weights must be their count. For 5,
  // 5, 5 every difference is 0, so the mean is exactly 5.
  const double first = values.front();
  double sum = 0;
  if (weights.empty()) {
    for (const double value : values) sum += value - first;
  } else {
    for (size_t i = 0; i < values.size(); ++i) sum += weights[i] * (values[i] - first);
  }
  return first + sum / sum_of_weights;
}

// Calls visit(tile, rows) for runs of whole groups.
template <class Visit>
void ForEachTileOfGroups(const GroupLayout& groups, Block block, Visit visit) {
  // A tile takes at least one group and stops once it has kTileRows rows, so it can overshoot by
  // part of a group. With groups of 500 rows, a tile holds two groups and 1000 rows.
  for (Block tile{block.begin, block.begin}; tile.begin < block.end; tile.begin = tile.end) {
    Block rows{groups[tile.begin].begin, groups[tile.begin].begin};
    while (tile.end < block.end && rows.size() < kTileRows) rows.end = groups[tile.end++].end;
    visit(tile, rows);
  }
}

}  // namespace

GroupMoments ComputeGroupMoments(const SeriesList& columns, const GroupLayout& groups,
                                 VectorView weights) {
  GroupMoments moments{Vector(groups.size())};
  for (size_t g = 0; g < groups.size(); ++g) {
    moments.weights[g] = weights.empty() ? groups[g].size() : Sum(RowsOf(weights, groups[g]));
  }
  std::vector<Vector> means(columns.size());
  // The vectors get their full length before the parallel sum, whose blocks then write to separate
  // elements means[j][g] and need no lock.
  ParallelFor(means.size(), [&](size_t j) { means[j].resize(groups.size()); });

  const auto add_groups = [&](Block block, SymmetricMatrix& within) {
    std::vector<Vector> deviations(columns.size());
    ForEachTileOfGroups(groups, block, [&](Block tile, Block rows) {
      for (size_t j = 0; j < columns.size(); ++j) {
        deviations[j].resize(rows.size());
        double* deviation = deviations[j].data();
        for (size_t g = tile.begin; g < tile.end; ++g) {
          const VectorView values = RowsOf(columns[j], groups[g]);
          const double mean = MeanOf(values, RowsOf(weights, groups[g]), moments.weights[g]);
          for (const double value : values) *deviation++ = value - mean;
          means[j][g] = mean;
        }
      }
      AddCrossProducts(within, ViewsOf(deviations), {0, rows.size()}, RowsOf(weights, rows));
    });
  };
  // This turns a grain counted in observations into one counted in groups. The 1 keeps it above
  // zero when groups are long.
  const size_t grain = 1 + kDefaultGrain * groups.size() / groups.observation_count();
  moments.within = ParallelSum(groups.size(), SymmetricMatrix(columns.size()), add_groups, grain);
  // Weighting each mean by its group's weight makes within and between add up to the total. For
  // groups {1, 3} and {5, 7}, within is 4, between is 2*4 + 2*4 = 16, and the squares about the
  // overall mean 4 sum to 20.
  moments.between = ComputeCentredMoments(ViewsOf(means), moments.weights);
  for (size_t j = 0; j < columns.size(); ++j) {
    moments.means.emplace_back(columns[j].name(), std::move(means[j]));
  }
  return moments;
}

GroupMoments RegressionMoments(const EstimationSample& sample) {
  return ComputeGroupMoments(Joined(sample.x, {sample.y()}), sample.groups, sample.weights);
}

// The means are matched to the columns by position, so they may run on past the last column but
// must start with the same ones.
SeriesList Demeaned(const SeriesList& columns, std::span<const Series> means,
                    const GroupLayout& groups, VectorView theta) {
  SeriesList demeaned(columns.size());
  ParallelFor(columns.size(), [&](size_t j) {
    Vector values = columns[j].ToVector();
    for (size_t g = 0; g < groups.size(); ++g) {
      const double part = theta.empty() ? means[j][g] : theta[g] * means[j][g];
      for (size_t i = groups[g].begin; i < groups[g].end; ++i) values[i] -= part;
    }
    demeaned[j] = Series(columns[j].name(), std::move(values));
  });
  return demeaned;
}

Vector QuasiDemeaningShares(VectorView group_weights, double e_variance, double u_variance) {
  Vector shares;
  for (const double size : group_weights) {
    // With both variances 1 and a group of size 3 the share is 1 - sqrt(1/4) = 0.5. A zero
    // u_variance gives 0, which leaves the data as they are.
    shares.push_back(1 - std::sqrt(e_variance / (e_variance + size * u_variance)));
  }
  return shares;
}

std::vector<size_t> ColumnsWithoutVariation(const SymmetricMatrix& left,
                                            const SymmetricMatrix& total, size_t count) {
  constexpr double kLeastVariation = 1e-6;
  constexpr double kRounding = 1e-22;
  std::vector<size_t> columns;
  for (size_t j = 0; j < count; ++j) {
    // A variable in small units has a small sum of squares however much it varies.
    const double least = kLeastVariation * std::min(1.0, total(j, j));
    // The rounding term takes over for totals above 1e16: at 1e20 the bound is 0.01 instead of
    // 1e-6. Because the comparison admits equality, a column of zeros is listed too.
    if (left(j, j) <= std::max(least, kRounding * total(j, j))) columns.push_back(j);
  }
  return columns;
}

// Scaling to a unit diagonal before inverting, and by the same factors afterwards, gives the
// inverse in the original units. A column with a zero diagonal gets scale 0, hence zeros in the
// result.
SymmetricMatrix GeneralizedInverse(const SymmetricMatrix& products) {
  Vector scales = SquareRoots(Diagonal(products));
  for (double& scale : scales) scale = scale > 0 ? 1 / scale : 0;
  const auto scaled = [&](SymmetricMatrix a) {
    for (size_t i = 0; i < a.order(); ++i) {
      for (size_t j = 0; j <= i; ++j) a(i, j) = a(i, j) * scales[i] * scales[j];
    }
    return a;
  };
  return scaled(SymmetricPart(InvertMatrixGaussJordan(scaled(products).ToFull())));
}

// The inverse is returned without a residual variance, which the caller has to multiply in.
std::optional<MomentFit> SolveMoments(const SymmetricMatrix& products) {
  const size_t k = products.order() - 1;
  const auto factor = Cholesky::Of(SubMatrix(products, 0, k), kSingularTolerance);
  if (!factor) return std::nullopt;
  MomentFit fit{factor->Solve(products.lower_row(k).first(k)), factor->Inverse()};
  fit.sum_of_squares = ResidualSquares(products, fit.coefficients);
  return fit;
}

std::optional<MomentFit> SolveMoments(const CentredMoments& moments) {
  std::optional<MomentFit> fit = SolveMoments(moments.products);
  if (fit) {
    AppendConstant(fit->coefficients, fit->inverse_moments, moments.means,
                   1 / moments.sum_of_weights);
  }
  return fit;
}

// The means hold those of the regressors and then y, and variance_of_mean must be on the same
// scale as the covariance. With b = 2, xbar = 3 and ybar = 10 the constant is 4; a slope variance
// of 0.5 gives the covariance -1.5 and adds 4.5 to the constant's variance.
void AppendConstant(Vector& b, SymmetricMatrix& covariance, VectorView means,
                    double variance_of_mean) {
  const size_t k = b.size();
  const VectorView x = means.first(k);
  // This has to be computed before the covariance grows by a row.
  const Vector with_slopes = -(covariance * x);
  b.push_back(means[k] - Dot(b, x));
  covariance = BlockDiagonal(covariance, SymmetricMatrix(1));
  std::ranges::copy(with_slopes, covariance.lower_row(k).begin());
  covariance(k, k) = variance_of_mean - Dot(with_slopes, x);
}

// The quadratic form in (b, -1) expands to the squared residuals: with x'x = 4, x'y = 6, y'y = 10
// and b = 1.5 it is 9 - 18 + 10 = 1. A constant at the end of b is cut off, which is right for
// centred products.
double ResidualSquares(const SymmetricMatrix& products, VectorView b) {
  return QuadraticForm(products, Concatenate(b.first(products.order() - 1), Vector{-1}));
}

}  // namespace rorode
