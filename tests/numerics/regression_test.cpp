/*
 * Checks least squares, proportion transforms, least absolute deviations, linear and quadratic
 * programs and a simplex minimiser. Where certified or hand-worked answers exist the tests compare
 * with them; elsewhere they check properties that a right answer must have, such as orthogonal
 * residuals or the Kuhn-Tucker conditions. Regress and Normals supply the fits and the random
 * data. Failures are part of the contract too: many cases expect a particular status instead of a
 * solution.
 */
#include "near.h"
#include "numerics/factorization.h"
#include "numerics/optimization/downhill_simplex.h"
#include "numerics/optimization/quadratic_program.h"
#include "numerics/random/generator.h"
#include "numerics/regression/least_absolute_deviations.h"
#include "numerics/regression/least_squares.h"
#include "numerics/regression/proportions.h"
#include "numlib/linear_program.h"

namespace rorode {
namespace {

using enum LeastSquaresStatus;

// Leaving weights empty asks for an unweighted fit.
LeastSquaresFit Regress(const Vector& y, const std::vector<Vector>& x, const Vector& weights = {}) {
  return ComputeLeastSquares({ViewsOf(x), y, weights});
}

// The zero vector only sets how many draws are made; its elements are ignored.
Vector Normals(RandomGenerator& random, size_t count) {
  return Map([&](double) { return random.DrawStandardNormal(); }, Vector(count));
}

// NIST's Wampler4: a quintic with unit coefficients under very large residuals.
TEST(LeastSquares, ReachesTheCertifiedValuesAtAnySize) {
  const Vector certified_y = {75901,   -204794, 204863,  -204436, 253665,  -200894, 214131,
                              -185192, 221249,  -138370, 315911,  -27644,  455253,  197434,
                              783995,  608816,  1370781, 1303798, 2205519, 2408860, 3444321};
  for (const size_t copies : {1, 500}) {
    Vector y;
    std::vector<Vector> x(6);
    for (size_t i = 0; i < 21 * copies; ++i) {
      y.push_back(certified_y[i % 21]);
      // std::pow(0, 0) is 1, so column 0 is a true constant even in the row where i % 21 is 0.
      for (size_t j = 0; j < 6; ++j) x[j].push_back(std::pow(i % 21, j));
    }
    const LeastSquaresFit fit = Regress(y, x);
    EXPECT_TRUE(Agree(fit.coefficients, Vector(6, 1.0), 1e-10));
    // Copying the rows multiplies both the residual sum of squares and the moments by the same
    // number, so only the degrees of freedom alter the covariance. One copy has 21 - 6 = 15; with
    // 500 copies the factor is 10494 / 15 = 699.6.
    const double to_one_copy = fit.degrees_of_freedom / 15;
    EXPECT_TRUE(Agree(SquareRoots(to_one_copy * Diagonal(fit.Covariance())),
                      {215232.624678170, 236355.173469681, 77934.3524331583, 10147.5507550350,
                       564.566512170752, 11.2324854679312},
                      1e-11));
  }
}

TEST(LeastSquares, WeightedMomentsMatchTheQrOfRepeatedRows) {
  RandomGenerator random;
  const Vector y = Normals(random, 300);
  // Weights are whole numbers from 0 to 3, so that a weighted row can be written out as repeated
  // rows.
  const Vector weights = Map([&](double) { return std::floor(4 * random.DrawUniform()); }, y);
  // The middle regressor is first a constant, of 2 and not 1, and then random, which covers fits
  // with and without a constant column.
  for (const Vector& middle : {Vector(300, 2.0), Normals(random, 300)}) {
    const std::vector<Vector> x = {Normals(random, 300) + Vector(300, 5.0), middle,
                                   Normals(random, 300)};
    std::vector<size_t> rows;
    // A weight of 3 adds index i three times, and a weight of 0 leaves the row out.
    for (size_t i = 0; i < y.size(); ++i)
      rows.insert(rows.end(), static_cast<size_t>(weights[i]), i);
    const LeastSquaresFit fast = Regress(y, x, weights);
    const LeastSquaresFit careful =
        Regress(Gather(y, rows), {Gather(x[0], rows), Gather(x[1], rows), Gather(x[2], rows)});
    // Agreement below means something only if two different solvers produced the fits.
    ASSERT_NE(fast.solver, careful.solver);
    EXPECT_TRUE(Agree(fast.coefficients, careful.coefficients, 1e-11));
    EXPECT_TRUE(
        Agree({fast.variance, fast.r_squared}, {careful.variance, careful.r_squared}, 1e-11));
    EXPECT_LT(
        Distance(fast.inverse_moments * CrossProducts(ViewsOf(x), weights), Matrix::Identity(3)),
        1e-12);
    // The normal equations: weighted residuals are orthogonal to the regressors.
    EXPECT_LT(
        Norm(ColumnProducts(ViewsOf(x), Residuals(y, ViewsOf(x), fast.coefficients), weights)),
        1e-11);
  }
}

TEST(LeastSquares, TellsCollinearFromBadlyConditioned) {
  RandomGenerator random;
  for (const size_t rows : {40, 9000}) {
    const Vector one(rows, 1.0);
    const Vector y = Normals(random, rows);
    // This column varies by about 1 around 1e7, so it is almost, but not quite, a multiple of the
    // constant.
    const Vector a = Normals(random, rows) + 1e7 * one;
    const Vector b = Normals(random, rows);
    // Rounding keeps this from being an exact combination of a and b, so the collinearity has to
    // be recognised within a tolerance.
    const Vector sum = 0.1 * a + 0.7 * b;
    EXPECT_EQ(Regress(y, {one, a, sum, b}).status, Collinear);
    EXPECT_EQ(Regress(y, {a, sum, b}).status, Collinear);
    // The last two columns differ by only about 1e-9, yet that is far above the rounding of b, so
    // the fit must go through.
    EXPECT_EQ(Regress(y, {one, a, b, b + 1e-9 * Normals(random, rows)}).status, Fitted);
  }
}

TEST(LeastSquares, SaysWhyThereIsNoFit) {
  const Vector one(4, 1.0);
  const Vector x = {0.1, 0.7, 0.3, 2.9};
  const Vector y = {1, 3, 2, 7};
  // Four weights of 0.25 sum to exactly 1, the edge of this status; the empty sample below sums to
  // 0.
  EXPECT_EQ(Regress(y, {one}, Vector(4, 0.25)).status, SumOfWeightsAtMostOne);
  EXPECT_EQ(Regress({}, {{}}).status, SumOfWeightsAtMostOne);
  EXPECT_EQ(Regress(one, {x}).status, NoVariationInY);
  // Reports the positions of the constant columns, here the first and the third.
  EXPECT_EQ(Regress(y, {one, x, 3 * one}).without_variation, (std::vector<size_t>{0, 2}));
  EXPECT_EQ(Regress({1, 2}, {{1, 1}, {1, 3}, {2, 5}}).status, FewerObservationsThanRegressors);
  EXPECT_EQ(Regress(y, {x, Vector(4)}).status, Collinear);
  // The squares of this column reach 1e400, past the range of a double, and still must end in a
  // status.
  EXPECT_EQ(Regress(y, {one, 1e200 * x}).status, Collinear);
  // The weights sum to 1.2, which passes the test against one but falls below the two regressors.
  EXPECT_EQ(Regress(y, {one, x}, Vector(4, 0.3)).status, SumOfWeightsBelowRegressors);
  EXPECT_EQ(Regress(x, {one, y, x}).status, PerfectFit);
  EXPECT_EQ(Regress(3 * y + 2 * one, {one, y}).status, PerfectFit);
  EXPECT_EQ(Regress(y, {one}).r_squared, 0.0);
  // The columns are orthogonal with lengths 2 and 6, so the condition number is 6 / 2 = 3.
  EXPECT_DOUBLE_EQ(Regress(y, {one, {-3, 3, -3, 3}}).ConditionNumber(), 3);
}

TEST(Proportions, AreTurnedIntoIndexesThatStayFinite) {
  // Proportions of 0 and 1 have infinite indexes, so finite ends are expected: -5 for the probit,
  // and 9.2102, which is log(0.9999 / 0.0001), for the logit. The probit weight is 2 *
  // density(0)^2 / 0.25 = 4 / pi, written as 1 / atan(1).
  EXPECT_TRUE(Agree(
      {ProbitOfProportion(0.975, 1).index, ProbitOfProportion(0.5, 2).weight,
       ProbitOfProportion(0, 1).index, LogitOfProportion(0.75, 1).index,
       LogitOfProportion(1, 1).index, ComplementaryLogLogOfProportion(1 - std::exp(-2), 1).index},
      {1.959963984540054, 1 / std::atan(1), -5, std::log(3), 9.2102, std::log(2)}));
}

// Brownlee's stack loss data; the figures are those of R's quantreg.
TEST(LeastAbsoluteDeviations, AgreesWithRInAnyUnits) {
  const std::vector<Vector> x = {
      Vector(21, 1.0),
      {80, 80, 75, 62, 62, 62, 62, 62, 58, 58, 58, 58, 58, 58, 50, 50, 50, 50, 50, 56, 70},
      {27, 27, 25, 24, 22, 23, 24, 24, 23, 18, 18, 17, 18, 19, 18, 18, 19, 19, 20, 20, 20},
      {89, 88, 90, 87, 87, 87, 93, 93, 87, 80, 89, 88, 82, 93, 89, 86, 72, 79, 80, 82, 91}};
  const Vector y = {42, 37, 37, 28, 18, 18, 19, 20, 15, 14, 14, 13, 11, 12, 8, 7, 8, 8, 9, 15, 15};
  for (const double unit : {1e-12, 1.0, 1e25}) {
    // Scaling y scales the coefficients and deviations alike, so dividing by unit must bring back
    // the same figures.
    const auto fit = FitLeastAbsoluteDeviations(ViewsOf(x), unit * y);
    EXPECT_TRUE(Agree(
        fit->coefficients / unit,
        {-39.68985507246379, 0.8318840579710135, 0.5739130434782647, -0.06086956521739127}, 1e-11));
    EXPECT_NEAR(fit->sum_of_deviations / unit, 42.08115942028986, 1e-10);
  }
  const std::vector<Vector> one = {Vector(4, 1.0)};
  // On a constant alone the fit is the weighted median; 9 holds 3 of the total weight of 5, more
  // than half.
  EXPECT_NEAR(FitLeastAbsoluteDeviations(ViewsOf(one), Vector{1, 2, 3, 9}, Vector{1, 0, 1, 3})
                  ->coefficients[0],
              9, 1e-12);
}

TEST(LinearProgram, FindsTheVertexItsDualsAndEachFailure) {
  using Status = numlib::LinearProgramStatus;
  constexpr double kNone = 1e30;
  // Maximise 3x + 5y with x <= 4, 2y <= 12 and 3x + 2y <= 18.
  const auto solve = [&](const Vector& lower, const Vector& row_upper) {
    // Maximising becomes minimising by negating the objective. The matrix is given by rows: {0, 2}
    // is 2y and {3, 2} is 3x + 2y.
    return numlib::MinimizeLinearProgram({Vector{-3, -5},
                                          lower,
                                          Vector{4, kNone},
                                          {2, 2, Vector{0, 2, 3, 2}},
                                          Vector(2, -kNone),
                                          row_upper});
  };
  const numlib::LinearProgramSolution best = solve({0, 0}, {12, 18});
  // The duals are the change in the minimum per unit of row limit: raising 12 to 13 moves the
  // vertex to (5/3, 6.5) and the value from -36 to -37.5.
  EXPECT_TRUE(Agree(Concatenate(best.x, best.duals), {2, 6, -1.5, -1}));
  EXPECT_DOUBLE_EQ(best.value, -36);
  // With no row limits, x stops at 4 but y can grow forever.
  EXPECT_EQ(solve({0, 0}, {kNone, kNone}).status, Status::Unbounded);
  // y >= 7 needs 2y >= 14, against a limit of 12.
  EXPECT_EQ(solve({0, 7}, {12, 18}).status, Status::Infeasible);
  // The lower limit 5 on x exceeds its upper limit 4, which has a status of its own, apart from
  // Infeasible.
  EXPECT_EQ(solve({5, 0}, {12, 18}).status, Status::InconsistentLimits);
}

// The Kuhn-Tucker conditions prove a solution of a convex problem.
TEST(QuadraticProgram, MeetsTheKuhnTuckerConditions) {
  RandomGenerator random;
  for (size_t trial = 0; trial < 60; ++trial) {
    // Building the limits around a known point guarantees that the constraints can be met.
    const Vector feasible = Normals(random, 5);
    QuadraticProgram program{CrossProduct(Matrix(8, 5, Normals(random, 40))),
                             20 * Normals(random, 5),
                             Matrix(12, 5, Normals(random, 60)),
                             {},
                             trial % 3};
    // Copies the first constraint over the second, so the solver must cope with a redundant row,
    // which with two equalities is a repeated equality.
    SetBlock(program.constraints, 1, 0, SubMatrix(program.constraints, 0, 0, 1, 5));
    program.limits = program.constraints * feasible;
    // The first four rows stay tight at the feasible point, which the up to two equalities need;
    // the others gain slack below 1.
    for (size_t i = 4; i < 12; ++i) program.limits[i] -= random.DrawUniform();

    const QuadraticProgramSolution best = MinimizeQuadraticProgram(program);
    ASSERT_EQ(best.status, QuadraticProgramStatus::Optimal);
    const Vector slack = program.constraints * best.x - program.limits;
    // Stationarity: the gradient at the solution is a combination of the constraint rows.
    EXPECT_LT(Distance(program.hessian * best.x + program.gradient,
                       TransposeTimes(program.constraints, best.multipliers)),
              1e-9);
    EXPECT_LT(Norm(ElementProduct(slack, best.multipliers)), 1e-9);
    for (size_t i = 0; i < 12; ++i) {
      // For an equality the smaller of slack and -slack is -|slack|, which forces it to zero while
      // its multiplier may take either sign. For an inequality both slack and multiplier must be
      // nonnegative.
      EXPECT_GT(std::min(slack[i], i < program.equalities ? -slack[i] : best.multipliers[i]),
                -1e-10);
    }
  }
}

TEST(QuadraticProgram, FindsContradictions) {
  for (const size_t equalities : {0, 1, 2}) {
    // The rows say x + y >= 2 and x + y <= 1; turning one or both into equalities leaves them in
    // conflict.
    const QuadraticProgram program{SymmetricMatrix::Identity(2),
                                   Vector(2),
                                   Matrix::FromRows({{1, 1}, {-1, -1}}),
                                   {2, -1},
                                   equalities};
    EXPECT_EQ(MinimizeQuadraticProgram(program).status, QuadraticProgramStatus::Inconsistent);
  }
}

TEST(DownhillSimplex, FollowsRosenbrocksValleyAndGivesUpOnASlope) {
  const auto valley = [](VectorView p) {
    return 1 + 100 * std::pow(p[1] - p[0] * p[0], 2) + std::pow(1 - p[0], 2);
  };
  const std::vector<Vector> start = {{-1.2, 1}, {0, 1}, {-1.2, 0}};
  EXPECT_TRUE(Agree(SimplexMinimize(valley, start, 1e-13).point, {1, 1}, 1e-5));
  // A linear function has no minimum, so the search must stop and report that it did not converge.
  EXPECT_FALSE(SimplexMinimize([](VectorView p) { return p[0]; }, start, 1e-13).converged);
}

}  // namespace
}  // namespace rorode
