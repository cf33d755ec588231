#include "numerics/regression/refined_qr.h"

#include <algorithm>
#include <cmath>

#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numlib/decompositions.h"

namespace rorode {
namespace {

constexpr size_t kTileRows = 256;

// The triangle R of the QR factorisation of all the rows absorbed so far. Q is never kept, so the
// data are neither copied nor changed, and blocks of rows can be factored apart and merged.
class Triangle {
 public:
  explicit Triangle(size_t order) : upper_(order, order) {}

  const Matrix& upper() const { return upper_; }

  // Each row of `columns` holds one variable. They are used up.
  void Absorb(Matrix& columns) {
    for (size_t j = 0; j < upper_.rows(); ++j) Reflect(j, columns);
  }

  void operator+=(const Triangle& other) {
    Matrix columns = Transpose(other.upper_);
    Absorb(columns);
  }

 private:
  // The Householder reflection that moves the whole of column j into R.
  void Reflect(size_t j, Matrix& columns) {
    const VectorView tail = columns.row(j);
    const double tail_squares = LongDot(tail, tail);
    if (tail_squares == 0.0) return;
    const double head = upper_(j, j);
    const double length = std::copysign(std::sqrt(head * head + tail_squares), head);
    const double lead = head + length;
    upper_(j, j) = -length;
    for (size_t k = j + 1; k < upper_.columns(); ++k) {
      const double share = (lead * upper_(j, k) + LongDot(tail, columns.row(k))) / length / lead;
      upper_(j, k) -= share * lead;
      AddScaled(columns.row(k), -share, tail);
    }
  }

  Matrix upper_;
};

// R for the regressors with y after them.
Matrix FactorData(const LeastSquaresProblem& problem, VectorView origins) {
  const auto add = [&](Block rows, Triangle& triangle) {
    Matrix columns;
    ForEachTile(rows, kTileRows, [&](Block tile) {
      if (columns.columns() != tile.size()) columns = Matrix(origins.size(), tile.size());
      const Vector roots = problem.weights.empty() ? Vector(tile.size(), 1.0)
                                                   : SquareRoots(RowsOf(problem.weights, tile));
      for (size_t j = 0; j < origins.size(); ++j) {
        const VectorView from = RowsOf(j < problem.x.size() ? problem.x[j] : problem.y, tile);
        const std::span<double> to = columns.row(j);
        const double origin = origins[j];
        for (size_t i = 0; i < to.size(); ++i) to[i] = roots[i] * (from[i] - origin);
      }
      triangle.Absorb(columns);
    });
  };
  return ParallelSum(problem.y.size(), Triangle(origins.size()), add).upper();
}

bool HasFullRank(Matrix upper, VectorView scales) {
  constexpr double kRankTolerance = 1e-11;
  for (size_t j = 0; j < scales.size(); ++j) {
    if (upper(j, j) == 0.0 || scales[j] == 0.0) return false;
    SetColumn(upper, j, upper.column(j) / scales[j]);
  }
  const Vector pivots =
      numlib::PivotedQrDiagonal({upper.rows(), upper.columns(), upper.elements()});
  return std::all_of(pivots.begin(), pivots.end(), [](double p) { return p > kRankTolerance; });
}

// X'We and e'We.
struct ResidualSums {
  std::vector<long double> scores;
  long double squares = 0.0L;

  void operator+=(const ResidualSums& other) {
    for (size_t j = 0; j < scores.size(); ++j) scores[j] += other.scores[j];
    squares += other.squares;
  }
};

ResidualSums SumResiduals(const LeastSquaresProblem& problem, VectorView origins,
                          const std::vector<long double>& b) {
  const auto deviation = [&](size_t i, size_t j) {
    return static_cast<long double>(problem.x[j][i]) - origins[j];
  };
  const auto add = [&](Block rows, ResidualSums& sums) {
    // Long doubles are slow to store and load, so each residual waits as the sum of two doubles.
    Vector high(kTileRows);
    Vector low(kTileRows);
    ForEachTile(rows, kTileRows, [&](Block tile) {
      for (size_t i = tile.begin; i < tile.end; ++i) {
        long double residual = static_cast<long double>(problem.y[i]) - origins.back();
        for (size_t j = 0; j < b.size(); ++j) residual -= b[j] * deviation(i, j);
        const long double weighted =
            problem.weights.empty() ? residual : problem.weights[i] * residual;
        sums.squares += weighted * residual;
        high[i - tile.begin] = static_cast<double>(weighted);
        low[i - tile.begin] = static_cast<double>(weighted - high[i - tile.begin]);
      }
      for (size_t j = 0; j < b.size(); ++j) {
        long double score = 0.0L;
        for (size_t i = 0; i < tile.size(); ++i) {
          score += deviation(tile.begin + i, j) * (static_cast<long double>(high[i]) + low[i]);
        }
        sums.scores[j] += score;
      }
    });
  };
  return ParallelSum(problem.y.size(), ResidualSums{std::vector<long double>(b.size())}, add);
}

}  // namespace

std::optional<ShiftedSolution> SolveByRefinedQr(const LeastSquaresProblem& problem,
                                                VectorView origins, VectorView scales) {
  const size_t count = problem.x.size();
  const Matrix joint = FactorData(problem, origins);
  const Matrix upper = SubMatrix(joint, 0, 0, count, count);
  if (!HasFullRank(upper, scales)) return std::nullopt;

  const Matrix root = InvertLowerTriangular(Transpose(upper));  // (X'WX)⁻¹ = root' root
  const Vector start = TransposeTimes(root, VectorView(joint.column(count)).first(count));
  ShiftedSolution solution{{start.begin(), start.end()}, CrossProduct(root)};

  // The corrected seminormal equations (Björck, 1987). A step would lower the sum of squares by the
  // squared length of root X'We; once that is lost in the sum, the step is the last one needed.
  constexpr int kMostSteps = 4;
  constexpr double kNegligibleShare = 1e-20;
  for (int steps = 0; steps < kMostSteps; ++steps) {
    const ResidualSums sums = SumResiduals(problem, origins, solution.coefficients);
    const Vector explained = root * Vector(sums.scores.begin(), sums.scores.end());
    const Vector step = TransposeTimes(root, explained);
    for (size_t j = 0; j < count; ++j) solution.coefficients[j] += step[j];
    solution.sum_of_squares = static_cast<double>(sums.squares);
    if (SumOfSquares(explained) <= kNegligibleShare * solution.sum_of_squares) break;
  }
  return solution;
}

}  // namespace rorode
