// Weighted least squares on gathered data: the result of the linear models, and the start of most
// others.
#pragma once

#include <optional>
#include <vector>

#include "numerics/cross_products.h"
#include "numerics/matrix.h"

namespace rorode {

struct LeastSquaresProblem {
  Columns x;  // a column that never varies serves as the constant term, wherever it stands
  VectorView y;
  VectorView weights;  // not negative; empty for none
  bool y_may_be_constant = false;
  // Those of x and then y, where they are known already; ComputeCentredMoments would make them
  // the same.
  const CentredMoments* moments = nullptr;
};

// In the order in which they are tested.
enum class LeastSquaresStatus {
  SumOfWeightsAtMostOne,
  NoVariationInY,
  SeveralConstantRegressors,
  FewerObservationsThanRegressors,
  Collinear,
  SumOfWeightsBelowRegressors,
  PerfectFit,  // has coefficients, and a variance of 0
  Fitted,
};

enum class LeastSquaresSolver { MomentEquations = 1, RefinedQr = 2 };

struct LeastSquaresFit {
  LeastSquaresStatus status = LeastSquaresStatus::Fitted;

  // Known whenever the sum of weights is above 1. Standard deviations divide by that sum less 1.
  double sum_of_weights = 0.0;
  double y_mean = 0.0;
  double y_standard_deviation = 0.0;
  Vector means;
  Vector standard_deviations;
  std::vector<size_t> without_variation;  // the regressors that do not vary, the constant too
  std::optional<size_t> constant;
  // X'WX. With a constant, the other columns are deviations from their means.
  SymmetricMatrix moments;

  // Known when has_coefficients().
  LeastSquaresSolver solver = LeastSquaresSolver::MomentEquations;
  Vector coefficients;
  SymmetricMatrix inverse_moments;  // (X'WX)⁻¹ of the columns as they were given
  double sum_of_squares = 0.0;      // of the residuals, weighted
  double degrees_of_freedom = 0.0;  // the sum of weights less the number of regressors
  double variance = 0.0;            // s²
  double r_squared = 0.0;

  // The sum of y as BlockwiseSum adds it, where the pass that formed the moments took it too.
  std::optional<double> y_sum;

  bool has_coefficients() const { return status >= LeastSquaresStatus::PerfectFit; }
  SymmetricMatrix Covariance() const;  // s² (X'WX)⁻¹
  // The square root of the ratio of the largest eigenvalue of `moments` to the smallest.
  double ConditionNumber() const;
};

// A large, well-conditioned problem costs one pass over the data. Any other is solved by QR and
// refined in extended precision.
LeastSquaresFit ComputeLeastSquares(const LeastSquaresProblem& problem);

}  // namespace rorode
