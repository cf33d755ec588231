#include "numerics/regression/least_squares.h"

#include <algorithm>
#include <cmath>

#include "numerics/eigenvalues.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/regression/refined_qr.h"

namespace rorode {
namespace {

constexpr double kNoVariation = 1e-10;

// The moments of the regressors and, last, of y.
CentredMoments JointMoments(const LeastSquaresProblem& problem) {
  std::vector<VectorView> columns(problem.x.begin(), problem.x.end());
  columns.push_back(problem.y);
  return ComputeCentredMoments(columns, problem.weights);
}

void DescribeVariables(const CentredMoments& joint, LeastSquaresFit& fit) {
  const size_t count = joint.means.size() - 1;
  const Vector deviations = SquareRoots(Diagonal(joint.products) / (joint.sum_of_weights - 1.0));
  fit.y_mean = joint.means.back();
  fit.y_standard_deviation = deviations.back();
  fit.means = ToVector(VectorView(joint.means).first(count));
  fit.standard_deviations = ToVector(VectorView(deviations).first(count));
  for (size_t j = 0; j < count; ++j) {
    if (deviations[j] <= kNoVariation) fit.without_variation.push_back(j);
    if (joint.products(j, j) == 0.0 && joint.means[j] != 0.0) fit.constant = j;
  }
}

// What is taken from each regressor, and last from y, before solving. With a constant term these
// are the means, which costs nothing in fit and gains much in conditioning.
Vector Origins(const CentredMoments& joint, std::optional<size_t> constant) {
  if (!constant) return Vector(joint.means.size());
  Vector origins = joint.means;
  origins[*constant] = 0.0;
  return origins;
}

SymmetricMatrix MomentsAbout(VectorView origins, const CentredMoments& joint) {
  SymmetricMatrix moments = joint.products;
  AddOuterProduct(moments, joint.sum_of_weights, joint.means - origins);
  return moments;
}

bool IsSmall(const LeastSquaresProblem& problem) {
  constexpr size_t kMostRows = 6'000;
  constexpr size_t kMostValues = 33'000;
  const size_t rows = problem.y.size();
  return problem.weights.empty() && rows <= kMostRows && rows * problem.x.size() <= kMostValues;
}

// Solves the normal equations, unless that would lose more than four digits in the coefficients or
// in the sum of squares.
std::optional<ShiftedSolution> SolveByMoments(const SymmetricMatrix& joint) {
  constexpr double kLargestLoss = 1e4;
  const size_t count = joint.order() - 1;
  const std::optional<Cholesky> cholesky = Cholesky::Of(SubMatrix(joint, 0, count));
  if (!cholesky) return std::nullopt;
  const VectorView xy = joint.lower_row(count).first(count);
  const Vector b = cholesky->Solve(xy);
  ShiftedSolution solution{
      {b.begin(), b.end()}, cholesky->Inverse(), joint(count, count) - Dot(b, xy)};

  double cancelled = joint(count, count);
  for (size_t j = 0; j < count; ++j) {
    const double variance_inflation = joint(j, j) * solution.inverse_moments(j, j);
    if (!(variance_inflation < kLargestLoss)) return std::nullopt;
    cancelled += b[j] * b[j] * joint(j, j);
  }
  if (!(cancelled < kLargestLoss * solution.sum_of_squares)) return std::nullopt;
  return solution;
}

// The size of each column, against which its independent part is judged. A column far from zero
// carries the rounding of its level, however little it varies.
Vector ColumnScales(const LeastSquaresFit& fit) {
  constexpr double kShareOfLevel = 1e-3;
  Vector scales = SquareRoots(Diagonal(fit.moments));
  for (size_t j = 0; j < scales.size(); ++j) {
    const double level = std::abs(fit.means[j]) * std::sqrt(fit.sum_of_weights);
    scales[j] = std::max(scales[j], kShareOfLevel * level);
  }
  return scales;
}

// Returns to the columns as given, which changes only the constant's coefficient and covariances.
void TakeSolution(const ShiftedSolution& solution, VectorView origins, LeastSquaresFit& fit) {
  fit.coefficients.assign(solution.coefficients.begin(), solution.coefficients.end());
  fit.inverse_moments = solution.inverse_moments;
  fit.sum_of_squares = solution.sum_of_squares;
  if (!fit.constant) return;

  const size_t constant = *fit.constant;
  const double level = fit.means[constant];
  Vector map(fit.means.size());
  long double intercept = solution.coefficients[constant] * level + origins.back();
  for (size_t j = 0; j < map.size(); ++j) {
    intercept -= solution.coefficients[j] * origins[j];
    map[j] = j == constant ? 1.0 : -origins[j] / level;
  }
  fit.coefficients[constant] = static_cast<double>(intercept / level);
  const Vector covariances = solution.inverse_moments * map;
  for (size_t j = 0; j < map.size(); ++j) fit.inverse_moments(constant, j) = covariances[j];
  fit.inverse_moments(constant, constant) = Dot(map, covariances);
}

bool Solve(const LeastSquaresProblem& problem, const CentredMoments& joint, LeastSquaresFit& fit) {
  const Vector origins = Origins(joint, fit.constant);
  const SymmetricMatrix moments = MomentsAbout(origins, joint);
  if (!AllFinite(moments.packed())) return false;
  fit.moments = SubMatrix(moments, 0, problem.x.size());

  std::optional<ShiftedSolution> solution;
  if (!IsSmall(problem)) solution = SolveByMoments(moments);
  if (!solution) {
    fit.solver = LeastSquaresSolver::RefinedQr;
    solution = SolveByRefinedQr(problem, origins, ColumnScales(fit));
  }
  if (!solution) return false;
  TakeSolution(*solution, origins, fit);
  return AllFinite(fit.coefficients) && AllFinite(fit.inverse_moments.packed());
}

// Residuals that are far smaller than the last bit of y come from the solver, not from the data.
bool FitsPerfectly(const LeastSquaresFit& fit, double total_squares) {
  constexpr double kBelowRounding = 2e-18;
  const double y_squares = total_squares + fit.sum_of_weights * fit.y_mean * fit.y_mean;
  return fit.degrees_of_freedom == 0.0 ||
         fit.sum_of_squares <= kBelowRounding * kBelowRounding * y_squares;
}

LeastSquaresStatus Estimate(const LeastSquaresProblem& problem, LeastSquaresFit& fit) {
  using enum LeastSquaresStatus;
  const size_t count = problem.x.size();
  const CentredMoments joint = problem.moments ? *problem.moments : JointMoments(problem);
  fit.sum_of_weights = joint.sum_of_weights;
  if (!(fit.sum_of_weights > 1.0)) return SumOfWeightsAtMostOne;
  DescribeVariables(joint, fit);
  if (!AllFinite(joint.products.packed())) return Collinear;

  const bool y_varies = fit.y_standard_deviation > kNoVariation;
  if (!y_varies && !problem.y_may_be_constant) return NoVariationInY;
  if (fit.without_variation.size() > 1) return SeveralConstantRegressors;
  if (problem.y.size() < count) return FewerObservationsThanRegressors;
  if (!Solve(problem, joint, fit)) return Collinear;
  fit.degrees_of_freedom = fit.sum_of_weights - static_cast<double>(count);
  if (fit.degrees_of_freedom < 0.0) return SumOfWeightsBelowRegressors;

  const double total_squares = joint.products(count, count);
  const bool perfect = FitsPerfectly(fit, total_squares);
  // The mean alone explains nothing, exactly.
  if (count == 1 && fit.constant) fit.sum_of_squares = total_squares;
  if (perfect) fit.sum_of_squares = 0.0;
  fit.variance = perfect ? 0.0 : fit.sum_of_squares / fit.degrees_of_freedom;
  fit.r_squared = y_varies ? 1.0 - fit.sum_of_squares / total_squares : 0.0;
  return perfect ? PerfectFit : Fitted;
}

}  // namespace

SymmetricMatrix LeastSquaresFit::Covariance() const { return variance * inverse_moments; }

double LeastSquaresFit::ConditionNumber() const {
  if (moments.empty()) return 1.0;
  // The smallest eigenvalue can drown in the rounding of `moments`; the largest of the inverse
  // cannot. About the means, the constant is orthogonal to the other columns.
  SymmetricMatrix inverse = inverse_moments;
  if (constant) {
    for (size_t j = 0; j < inverse.order(); ++j) inverse(*constant, j) = 0.0;
    inverse(*constant, *constant) = 1.0 / moments(*constant, *constant);
  }
  return std::sqrt(SymmetricEigenvalues(moments).front()) *
         std::sqrt(SymmetricEigenvalues(inverse).front());
}

LeastSquaresFit ComputeLeastSquares(const LeastSquaresProblem& problem) {
  LeastSquaresFit fit;
  fit.status = Estimate(problem, fit);
  return fit;
}

}  // namespace rorode
