// Quantile, Box-Cox, stepwise and nonparametric regression. Figures are R's.
#include <algorithm>
#include <cmath>
#include <set>

#include "common/model_options.h"
#include "common/options/frontier_options.h"
#include "common/variable_list.h"
#include "linear/smoothing/lowess.h"
#include "numerics/linear_algebra.h"
#include "statistics/smoothing/kernel_estimate.h"
#include "support/regression_session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The fixture joins a GoogleTest case with a session that takes program commands as text. Tests
// create data and run an estimator through Run, then read back what it stored under fixed names,
// such as EXITCODE or LOGL, and compare it with reference figures or an equivalent calculation.
// Each Run replaces those results, so values needed later are copied first. The using declaration
// is needed because testing::Test has a private Run of its own, which would make the bare name
// ambiguous. The Kernels tests call the numerical functions directly and need no session.
class FlexibleRegression : public testing::Test, public RegressionSession {
 protected:
  using RegressionSession::Run;
};

TEST_F(FlexibleRegression, QuantilesDoNotDependOnUnitsOrRedundantRegressors) {
  EXPECT_THAT(Run("CREATE;tiny=x1*1e-12;both=x1+x2$ \n QREG;Lhs=y;Rhs=one,tiny,x2;Quantile=.3$"),
              HasSubstr("Chi2[ 2] =  2.71"));
  // Shrinking x1 by 1e-12 enlarges its coefficient by 1e12, so the middle estimate is scaled back
  // before it is compared.
  EXPECT_THAT(ElementProduct(Estimates(), {{1, 1e-12, 1}}),
              Near({0.105763832, 1.20093917, 0.266574266}));
  EXPECT_EQ(Scalar("EXITCODE"), 0);
  const double minimum = Scalar("LOGL");
  // The column both is exactly x1 + x2. The four regressors therefore span the same space as the
  // three above and must reach the same minimum, with KREG counting 3 and a zero standard error
  // among the results.
  Run("QREG;Lhs=y;Rhs=one,x1,x2,both;Quantile=.3;Nbt=5$");
  EXPECT_NEAR(Scalar("LOGL"), minimum, 1e-10);
  EXPECT_EQ(Scalar("KREG"), 3);
  EXPECT_EQ(Scalar("EXITCODE"), 0);
  EXPECT_THAT(StandardErrors(), testing::Contains(0));
}

// For standard normal disturbances and regressors, that of the median is sqrt(pi / 2n).
TEST_F(FlexibleRegression, QuantileStandardErrors) {
  Run("SAMPLE;1-2000$ \n CREATE;x=Rnn(0,1);v=x+Rnn(0,1)$");
  // One replication has no spread from which to take a standard error, yet it must give usable
  // figures like the other two settings.
  for (const std::string replications : {"0", "1", "60"}) {
    Run("QREG;Lhs=v;Rhs=one,x;Nbt=" + replications + "$");
    // With n = 2000, sqrt(pi / 4000) is 0.0280, for the constant and the slope alike.
    EXPECT_THAT(StandardErrors(), Near({0.028, 0.028}, 0.008)) << replications;
  }
}

// The jittered median of a Poisson count is near its mean plus 1/3.
TEST_F(FlexibleRegression, CountQuantiles) {
  // The dummy g splits the sample roughly in half, with Poisson means of 10 and 20.
  Run("SAMPLE;1-2000$ \n CREATE;g=Rnu(0,1)>.5;m=10+10*g;c=Rnp(m)$");
  const std::string output = Run("QCREG;Lhs=c;Rhs=one,g;Pts=5;Margin$");
  const Vector b = Estimates();
  // The coefficients are on a log scale: the first is the log of the level at g = 0, the second
  // the log of the ratio between the groups. The levels are 10 + 1/3 - 1/2 = 9.833 and 20 + 1/3 -
  // 1/2 = 19.833.
  EXPECT_THAT(b, Near({std::log(9.833), std::log(19.833 / 9.833)}, 0.04));
  EXPECT_THAT(StandardErrors(), Near({0.0127, 0.0155}, 0.003));
  // The effect of switching g on is exp(b0 + b1) - exp(b0), about 19.833 - 9.833 = 10. Its first
  // four characters are looked for in the printed output.
  EXPECT_THAT(output, HasSubstr(std::to_string(std::exp(b[0]) * std::expm1(b[1])).substr(0, 4)));
}

TEST_F(FlexibleRegression, BoxCoxWithTwoPowersAndWeights) {
  // The exponentials keep py and px above zero, as a Box-Cox power requires, and v is at least 2,
  // so no weight vanishes.
  Run("CREATE;py=Exp(y/3);px=Exp(x1);v=2+z1^2$ \n"
      "BOXCOX;Lhs=py;Rhs=one,px;Rh2=x2;Model=4;Lambda=1;Theta=1;Wts=v;MLE;Parameters$");
  EXPECT_THAT(Estimates(),
              Near({0.4110104, -0.0487752, 0.3919288, -0.0334258, -0.0661548, 0.1849172}, 1e-5));
  EXPECT_THAT(StandardErrors(),
              Near({0.1133707, 0.0615852, 0.1096389, 0.6664723, 0.1813189, 0.1164536}, 1e-4));
  EXPECT_NEAR(Scalar("LOGL"), -78.5073084, 1e-6);
  EXPECT_NEAR(Sum(Variable("LOGL_OBS")), -78.5073084, 1e-6);
}

TEST_F(FlexibleRegression, BoxCoxPowerDoesNotDependOnTheUnitsOfY) {
  // Multiplying y by c multiplies its transform by c^lambda and adds a constant, which the
  // regressor one absorbs. The best power and the R-squared therefore stay put while the
  // coefficients change.
  Run("CREATE;py=(y+6)^2;large=1e6*py$");
  // The power is found once by maximum likelihood and once on a grid. Twenty-one even points from
  // -.95 to 1.05 lie 0.1 apart, so they pass from -.05 to .05 without touching zero.
  for (const std::string search : {"Lambda=1;MLE", "Lambda=-.95,1.05;Pts=21;Fixed"}) {
    Run("BOXCOX;Lhs=py;Rhs=one,x1;" + search + "$");
    const double lambda = Scalar("LAMBDA");
    const double r_squared = Scalar("RSQRD");
    Run("BOXCOX;Lhs=large;Rhs=one,x1;" + search + "$");
    EXPECT_NEAR(Scalar("LAMBDA"), lambda, 1e-5) << search;
    EXPECT_NEAR(Scalar("RSQRD"), r_squared, 1e-5) << search;
  }
}

TEST_F(FlexibleRegression, BoxCoxOfTheRegressorsAloneIsLeastSquares) {
  // A power of 0 is the logarithm, which turns px back into x1. The constant is listed last here
  // because the Box-Cox estimates compared below come in that order.
  Run("CREATE;px=Exp(x1)$ \n CALC;at=Log(Xbr(px))$ \n REGRESS;Lhs=y;Rhs=x1,one;Keep=linear$");
  const Vector b = Estimates();
  Run("BOXCOX;Lhs=y;Rhs=one,px;Model=2;Lambda=0;Fixed;Keep=fit$");
  EXPECT_THAT(Estimates(), Near(b));
  EXPECT_THAT(Variable("FIT"), Near(Variable("LINEAR")));
  // With y = b0 log(px) + b1, the elasticity is b0 / y, evaluated where px is at its mean; AT is
  // the log of that mean.
  EXPECT_NEAR(NamedMatrix("EPSILON")(0, 0), b[0] / (b[0] * Scalar("AT") + b[1]), 1e-10);
}

TEST_F(FlexibleRegression, StepwiseKeepsForcedVariablesAndStopsWhenAsked) {
  // This is the equation the stepwise search should end with: the forced t first, then z1 and the
  // constant, with z2 left out. Estimates are compared by position, so the order matters.
  Run("REGRESS;Lhs=x2;Rhs=t,z1,one$");
  const Vector b = Estimates();
  const Vector errors = StandardErrors();
  answers = {false};
  Run("REGRESS;Lhs=x2;Rhs=z2,one,z1;Rh2=t;Alg=Step$");
  EXPECT_THAT(Estimates(), Near(b));
  EXPECT_THAT(StandardErrors(), Near(errors));
  EXPECT_THAT(Errors("REGRESS;Lhs=x1;Rhs=z1;Rh2=t;Alg=Step$"), ElementsAre(313));
  EXPECT_THAT(output(), HasSubstr("This is the final equation"));
}

TEST_F(FlexibleRegression, Lowess) {
  // Reads FIT afresh at each call, so it reflects the latest LOWESS command. The row numbers count
  // from 0.
  const auto fitted = [&] { return Gather(Variable("FIT"), {{0, 29, 59}}); };
  Run("LOWESS;Lhs=y;Rhs=one,x1;Keep=fit$");
  EXPECT_THAT(fitted(), Near({2.00856589, 3.47223013, 2.66274023}, 1e-7));
  EXPECT_EQ(plots.size(), 1);
  Run("LOWESS;Lhs=y;Rhs=x1,x2;Smooth=.6;Keep=fit$");
  EXPECT_THAT(fitted(), Near({1.52004821, 2.37723796, 2.46064852}));
  EXPECT_THAT(ToVector(NamedMatrix("LOCLBETA").row(0)),
              Near({0.610805151, 1.16791211, 0.370131909}));
  // All neighbours are tied, and all residuals are 0.
  Run("LOWESS;Lhs=notd;Rhs=d;Smooth=.2;Keep=fit$");
  EXPECT_THAT(Variable("FIT"), Near(Variable("NOTD")));
}

TEST_F(FlexibleRegression, LowessFrontierFindsTheInefficiency) {
  // The inefficiency u is the absolute value of a normal draw and is added, since it raises cost.
  // The ratio of the two spreads, .6 / .2, gives the 3 expected of LMDA.
  Run("SAMPLE;1-600$ \n CREATE;x=Rnu(0,2);u=Abs(Rnn(0,.6));cost=x+Rnn(0,.2)+u$");
  ModelOptions options;
  options.variables.lhs = ExpandVariableList(engine(), "COST");
  options.variables.rhs = ExpandVariableList(engine(), "ONE,X");
  options.frontier->cost = true;
  options.frontier->inefficiency = "UHAT";
  EstimateLowessFrontier(engine(), options, 1);
  EXPECT_NEAR(Scalar("LMDA"), 3, 1.2);
  EXPECT_NEAR(Estimates()[1], 1, 0.1);
  // A mean squared error below 0.04 is a typical miss under 0.2. Guessing the mean of u for every
  // row would give about 0.36 (1 - 2 / pi) = 0.13 and fail.
  EXPECT_LT(SumOfSquares(Variable("UHAT") - Variable("U")) / 600, 0.04);
}

TEST(Kernels, HaveUnitMass) {
  for (int shape = 1; shape <= 8; ++shape) {
    double mass = 0;
    // The points are midpoints of cells 0.001 wide covering -20 to 20, so a kernel that jumps at a
    // whole number such as 1 does so between two points.
    for (double z = -19.9995; z < 20; z += 0.001)
      mass += 0.001 * KernelValue(KernelShape{shape}, z);
    EXPECT_NEAR(mass, 1, 1e-5) << shape;
  }
}

// Only rows within a kernel's reach are summed: the estimates must be those of the full sums, on
// unsorted data, with points that fall exactly on the edge of a bounded kernel.
TEST(Kernels, SumOnlyWhatTheyReachAndLoseNothing) {
  Vector x(300), y(300), weights(300);
  for (size_t i = 0; i < x.size(); ++i) {
    // The values run from -5 to 5. Eighths and the bandwidth 0.25 are exact in binary, so a
    // distance of two grid steps gives exactly 1 when divided by the bandwidth.
    x[i] = std::round(40 * std::sin(7.3 * i)) / 8;  // unsorted, with ties, on a grid of 1/8
    y[i] = std::cos(x[i]) + 0.1 * std::sin(3.1 * i);
    // The weights cycle through 0.5, 1 and 1.5 and add up to 300, the number of rows, so dividing
    // by the count below also divides by the total weight.
    weights[i] = 0.5 + (i % 3) * 0.5;
  }
  const Vector points = {-5.25, -5, -0.125, 0, 0.25, 1.5, 4.875, 5, 5.25};  // within h of the data
  for (int shape = 1; shape <= 8; ++shape) {
    const KernelSmoother smoother{KernelShape{shape}, 0.25, x, weights};
    const Vector density = KernelDensityEstimate(smoother, points);
    const Vector regression = KernelRegressionEstimate(smoother, y, points);
    for (size_t p = 0; p < points.size(); ++p) {
      double mass = 0, of_y = 0;
      for (size_t j = 0; j < x.size(); ++j) {
        const double term = weights[j] * KernelValue(smoother.shape, (points[p] - x[j]) / 0.25);
        mass += term;
        of_y += term * y[j];
      }
      // A density under 1e-10, which is a mass under 0.25e-10, is expected as 0. The regression
      // uses the same cutoff, which avoids dividing by a vanishing mass.
      EXPECT_NEAR(density[p], mass < 0.25e-10 ? 0 : mass / 0.25 / x.size(), 1e-15)
          << shape << ' ' << points[p];
      EXPECT_NEAR(regression[p], mass < 0.25e-10 ? 0 : of_y / mass, 1e-13)
          << shape << ' ' << points[p];
    }
    double squares = 0;
    size_t reached = 0;  // the observations that have a neighbour
    for (size_t i = 0; i < x.size(); ++i) {
      double mass = 0, of_y = 0;
      for (size_t j = 0; j < x.size(); ++j) {
        // Each observation is predicted from the others only; its own y would pull the prediction
        // towards itself and understate the error.
        if (j == i) continue;
        const double term = weights[j] * KernelValue(smoother.shape, (x[i] - x[j]) / 0.25);
        mass += term;
        of_y += term * y[j];
      }
      // An observation with practically no neighbours has no prediction. It is left out of the sum
      // and of the count, so the mean is over reached, not over all 300 rows.
      if (mass / 0.25 <= 1e-8) continue;
      squares += std::pow(y[i] - of_y / mass, 2);
      ++reached;
    }
    const std::vector<size_t> all = [&] {
      std::vector<size_t> rows(x.size());
      for (size_t i = 0; i < rows.size(); ++i) rows[i] = i;
      return rows;
    }();
    EXPECT_NEAR(CrossValidationError(smoother, y, all), squares / reached, 1e-12) << shape;
  }
}

TEST_F(FlexibleRegression, KernelRegression) {
  Run("NPREG;Lhs=y;Rhs=x1;Kernel=Normal;Smooth=.3;Keep=fit;Res=e$");
  EXPECT_NEAR(Variable("FIT")[1], 1.72469937, 1e-8);
  EXPECT_NEAR(Variable("E")[0], Variable("Y")[0] - 2.13395386, 1e-8);
  EXPECT_NEAR(Scalar("CVMSPE"), 3.37737739, 1e-8);
  Run("SAMPLE;1-1600$ \n CREATE;x=Rnu(0,1);v=Rnn(0,1)$ \n NPREG;Lhs=v;Rhs=x$");
  EXPECT_EQ(NamedMatrix("KERNEL").rows(), 801);
  // Here v has variance 1 and is unrelated to x, so no fit can predict it with an expected squared
  // error below 1.
  EXPECT_NEAR(Scalar("CVMSPE"), 1, 0.15);
}

// The squares of 1 to 50 have the skewness .6211 and the excess kurtosis -.9140 (R), so that
// n (S^2 / 6 + E^2 / 24) = 4.9551, in any units: their standard deviation is 760.
TEST_F(FlexibleRegression, KernelTestsNormality) {
  // Scaled by 1e-9, the variance falls to about 5.8e-13, so a fixed tolerance could mistake the
  // variable for a constant. The statistic must not change.
  Run("SAMPLE;1-50$ \n CREATE;v=_obsno^2;small=v*1e-9$");
  for (const std::string variable : {"v", "small"}) {
    EXPECT_THAT(Run("KERNEL;Rhs=" + variable + "$"),
                HasSubstr("Chi2 normality test=        4.9551"))
        << variable;
  }
}

TEST_F(FlexibleRegression, DensitiesOfGroups) {
  Run("KERNEL;Rhs=y;Group=d;Labels=up,down;CDF;Pts=50;Pen(y)=(red)$");
  const Matrix table = NamedMatrix("KERNEL");
  EXPECT_EQ(table.columns(), 4);
  EXPECT_NEAR(table(49, 3), 1, 1e-12);
  EXPECT_EQ(plots.back().series.size(), 2);
  EXPECT_EQ(plots.back().series[0].pen.colour, PlotColour::Red);
}

// Each value of the group variable is a group, named by its value.
TEST_F(FlexibleRegression, DensitiesOfGroupsAreTheValues) {
  Run("CREATE;tens=10+10*d;halves=d-0.5$");
  // The expected names are at most eight characters long: the variable's name is cut to make room
  // while the value stays whole, so HALVES keeps four letters before =0.5 but three before =-0.5.
  // Sets are compared, so the order of the curves does not matter.
  for (const auto& [group, names] :
       {std::pair{"tens", std::set<std::string>{"TENS=10", "TENS=20"}},
        std::pair{"halves", std::set<std::string>{"HAL=-0.5", "HALV=0.5"}}}) {
    Run("KERNEL;Rhs=y;Group=" + std::string(group) + "$");
    std::set<std::string> shown;
    for (const PlotSeries& curve : plots.back().series) shown.insert(curve.name);
    EXPECT_EQ(shown, names) << group;
  }
}

// Fewer points than values within the limits are spread from the lowest value to the highest.
TEST_F(FlexibleRegression, DensityWithinLimitsSpansThem) {
  Run("KERNEL;Rhs=y;Limits=-1000,1000;Pts=20$");
  const Matrix table = NamedMatrix("KERNEL");
  const Vector y = Variable("Y");
  ASSERT_EQ(table.rows(), 20);
  // The ends are compared for exact equality, so the last point must be the maximum itself,
  // without rounding error from adding up steps.
  EXPECT_EQ(table(0, 0), *std::ranges::min_element(y));
  EXPECT_EQ(table(19, 0), *std::ranges::max_element(y));
}

TEST_F(FlexibleRegression, Refusals) {
  // Each command is paired with the full list of error numbers it must raise, in order; some
  // refusals raise two.
  const std::pair<std::string, std::vector<int>> cases[] = {
      {"QREG;Lhs=one;Rhs=x1", {128}},
      {"BOXCOX;Lhs=y;Rhs=one,x1;Lambda=1", {394, 601}},
      {"BOXCOX;Lhs=t;Rhs=one,x1;Lambda=1;Wts=t", {397, 601}},
      {"BOXCOX;Lhs=t;Rhs=one,x1;Lambda=1;Wts=t;Fixed", {280}},
      {"BOXCOX;Lhs=t;Rhs=one;Rh2=x1;Lambda=1;Model=4", {395}},
      {"BOXCOX;Lhs=t;Rhs=one,x1;Lambda=1;Pts=5", {396}},
      {"BOXCOX;Lhs=d;Rhs=one,x1;Lambda=.5,1;Pts=5;Fixed", {1120}},
      {"REGRESS;Lhs=y;Rhs=d,notd;Alg=Step", {131}},
      {"LOWESS;Lhs=y;Rhs=one", {778}},
      {"KERNEL;Rhs=y;Group=t", {501}},
      {"KERNEL;Rhs=y;Limits=0,.1", {579}},
      {"KERNEL;Rhs=one", {128}},
      {"KERNEL;Rhs=y;Pen(x1)=(red)", {591}},
      {"NPREG;Lhs=y;Rhs=x1,x2;Start=1", {578}},
  };
  for (const auto& [command, numbers] : cases) {
    EXPECT_EQ(Errors(command + "$"), numbers) << command;
    EXPECT_GT(Scalar("EXITCODE"), 0) << command;
  }
  // KERNEL leaves the model before it in force, but EXITCODE tells of its own estimate.
  for (const std::string kernel : {"KERNEL;Rhs=one", "KERNEL;Rhs=y;Pen(x1)=(red)"}) {
    // The regression is run anew for each case, so that there is a model in force before KERNEL
    // fails.
    Run("REGRESS;Lhs=y;Rhs=one,x1$");
    EXPECT_THAT(Errors(kernel + "$"), testing::SizeIs(1)) << kernel;
    EXPECT_EQ(Scalar("EXITCODE"), 5) << kernel;
  }
  // A successful KERNEL must clear the code left by the failure just before it.
  Run("KERNEL;Rhs=y$");
  EXPECT_EQ(Scalar("EXITCODE"), 0);
}

}  // namespace
}  // namespace rorode
