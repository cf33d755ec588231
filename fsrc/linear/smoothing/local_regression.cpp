/*
 * Fits a small weighted least squares problem around each observation and repeats this for up to
 * three passes. Within a pass SolveAt only reads the LocalProblem, so the fits can run in
 * parallel, each writing to its own place. Between passes Reweight turns the residuals into
 * robustness weights, which the next pass multiplies into the distance weights. The solutions of
 * the last pass supply the fitted values and, for the linear model, the coefficients.
 */
#include "linear/smoothing/local_regression.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "numerics/cross_products.h"
#include "numerics/factorization.h"
#include "numerics/series.h"

namespace rorode {
namespace {

// Callbacks run only between tiles, so a larger tile means a longer wait before the caller can
// show progress or stop.
constexpr size_t kFitsInATile = 256;
constexpr size_t kFitsWorthAThread = 32;
constexpr double kDependentTerm = 1e-11;

// In the deviations of the regressors from those of one observation, so that the first coefficient
// is its fitted value.
struct LocalSolution {
  Vector coefficients;
  bool is_reduced = false;
};

// A term that depends on those before it gets the coefficient 0.
LocalSolution SolveWithUsableTerms(const SymmetricMatrix& moments, VectorView products) {
  if (const auto factor = Cholesky::Of(moments, kDependentTerm)) return {factor->Solve(products)};
  std::vector<size_t> terms;
  for (size_t j = 0; j < products.size(); ++j) {
    terms.push_back(j);
    // A term stays only if the matrix can still be factored with it. If all neighbours share one
    // x, the deviations are 0 and only the constant remains, which makes the fit a weighted mean.
    if (!Cholesky::Of(SubMatrix(moments, terms), kDependentTerm)) terms.pop_back();
  }
  LocalSolution solution{Vector(products.size()), true};
  Scatter(Cholesky::Of(SubMatrix(moments, terms))->Solve(Gather(products, terms)), terms,
          solution.coefficients);
  return solution;
}

class LocalProblem {
 public:
  // With 101 observations and a bandwidth of 0.5, 51 neighbours are used. The views of y and x are
  // not copies and must outlive the object. Robustness starts at 1, so the first pass weighs by
  // distance alone.
  LocalProblem(VectorView y, const SeriesList& x, LocalModel model, double bandwidth)
      : y_(y),
        x_(x),
        model_(model),
        neighbours_(
            static_cast<size_t>(std::clamp<double>(y.size() * bandwidth + 0.5, 1, y.size()))),
        robustness_(y.size(), 1.0) {}

  // Nothing if every neighbour has been rejected as an outlier.
  std::optional<LocalSolution> SolveAt(size_t i) const {
    const Vector distances = DistancesFrom(i);
    Vector sorted = distances;
    std::ranges::nth_element(sorted, sorted.begin() + (neighbours_ - 1));
    // The distance of the last neighbour, counting the observation itself at distance 0. The
    // partial sort works on a copy because the distances must stay aligned with the observations.
    const double reach = sorted[neighbours_ - 1];
    std::vector<size_t> near;
    Vector weights;
    for (size_t j = 0; j < y_.size(); ++j) {
      // At the reach the weight would be 0, so such observations are left out, but exact ties with
      // x[i] stay even if the reach is 0. Distances 0, 1, 2, 4 with three neighbours give a reach
      // of 2 and weights 1 and 0.67.
      if ((distances[j] >= reach && distances[j] > 0) || robustness_[j] == 0) continue;
      const double u = reach > 0 ? distances[j] / reach : 0;
      const double closeness = 1 - u * u * u;
      near.push_back(j);
      weights.push_back(closeness * closeness * closeness * robustness_[j]);
    }
    if (near.empty()) return std::nullopt;
    const std::vector<Vector> terms = Terms(i, near);
    SymmetricMatrix moments(terms.size());
    Vector products(terms.size());
    const Block all{0, near.size()};
    AddCrossProducts(moments, ViewsOf(terms), all, weights);
    AddColumnProducts(products, ViewsOf(terms), all, ElementProduct(weights, Gather(y_, near)));
    return SolveWithUsableTerms(moments, products);
  }

  // Bisquare weights. False if half of the observations are fitted exactly, but for rounding.
  bool Reweight(VectorView fitted) {
    Vector sizes = y_ - fitted;
    for (double& size : sizes) size = std::abs(size);
    Vector sorted = sizes;
    std::ranges::sort(sorted);
    const double median = QuantileOfSorted(sorted, 0.5);
    // Stops a division by a median that is only rounding noise.
    if (median <= 1e-13 * LargestMagnitude(y_)) return false;
    for (size_t j = 0; j < sizes.size(); ++j) {
      const double u = sizes[j] / (6 * median);
      // With a median of 1, a residual of 3 gives u = 0.5 and the weight 0.5625; from 6 on the
      // observation is ignored.
      robustness_[j] = u < 1 ? (1 - u * u) * (1 - u * u) : 0;
    }
    return true;
  }

 private:
  Vector DistancesFrom(size_t i) const {
    Vector squares(y_.size());
    for (const Series& x : x_) {
      const double* values = x.data();
      for (size_t j = 0; j < squares.size(); ++j) {
        squares[j] += (values[j] - values[i]) * (values[j] - values[i]);
      }
    }
    return SquareRoots(squares);
  }

  std::vector<Vector> Terms(size_t i, IndexList near) const {
    std::vector<Vector> terms{Vector(near.size(), 1.0)};
    for (const Series& x : x_) terms.push_back(Gather(x, near) - Vector(near.size(), x[i]));
    if (model_ == LocalModel::Cubic) {
      // The square must be pushed first, since the cube is built from terms[2]. This holds only
      // with a single regressor.
      terms.push_back(ElementProduct(terms[1], terms[1]));
      terms.push_back(ElementProduct(terms[1], terms[2]));
    }
    return terms;
  }

  VectorView y_;
  const SeriesList& x_;
  LocalModel model_;
  size_t neighbours_;
  Vector robustness_;
};

}  // namespace

LocalFit FitLocalRegression(VectorView y, const SeriesList& x, LocalModel model, double bandwidth,
                            const std::function<void()>& after_fit) {
  LocalProblem problem(y, x, model, bandwidth);
  std::vector<LocalSolution> solutions(y.size());
  LocalFit fit{Vector(y.size())};
  const auto solve_tile = [&](Block tile) {
    const auto solve = [&](Block part) {
      for (size_t i = tile.begin + part.begin; i < tile.begin + part.end; ++i) {
        // Without a solution the one from the pass before is kept. The first pass always finds
        // one, because the observation is its own neighbour with weight 1, so front() has
        // something to read.
        if (auto solution = problem.SolveAt(i)) solutions[i] = std::move(*solution);
        fit.fitted[i] = solutions[i].coefficients.front();
      }
    };
    ParallelBlocks(tile.size(), solve, kFitsWorthAThread);
    for (size_t done = 0; done < tile.size(); ++done) after_fit();
  };
  for (size_t pass = 0; pass < kLocalRegressionPasses; ++pass) {
    if (pass > 0 && !problem.Reweight(fit.fitted)) break;
    ForEachTile({0, y.size()}, kFitsInATile, solve_tile);
  }

  fit.sum_of_squares = SumOfSquares(y - fit.fitted);
  fit.reduced_fits = std::ranges::count(solutions, true, &LocalSolution::is_reduced);
  if (model == LocalModel::Cubic) return fit;
  fit.coefficients = Matrix(y.size(), x.size() + 1);
  for (size_t i = 0; i < y.size(); ++i) {
    const VectorView local = solutions[i].coefficients;
    std::ranges::copy(local, fit.coefficients.row(i).begin());
    // Moves the constant from the observation back to x = 0: a fitted value of 10 at x = 4 with
    // slope 2 becomes the constant 2.
    fit.coefficients(i, 0) -= IndexOf(x, local.subspan(1), i);
  }
  return fit;
}

}  // namespace rorode
