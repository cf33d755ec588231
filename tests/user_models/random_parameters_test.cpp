#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "common/data_area.h"
#include "common/engine.h"
#include "estimation/fitted_model.h"
#include "estimation/gather_sample.h"
#include "numerics/probability/normal.h"
#include "support/session.h"
#include "user_models/random_parameters_fit.h"
#include "user_models/random_parameters_likelihood.h"
#include "user_models/user_function_setup.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Groups of five with a random constant of standard deviation 0.8.
class RandomParametersUser : public testing::Test {
 protected:
  RandomParametersUser() {
    session.Run(
        "CALC;Ran(5)$\nSAMPLE;1-2000$\nCREATE;g=Trn(5,0);x=Rnn(0,1);h=Rnn(0,1);z=Rnn(0,1)"
        ";u=1.13*Sin(g*12.9898);y=1+u+.5*x+Rnn(0,1)$");
  }
  Session session;
};

TEST_F(RandomParametersUser, WithoutRandomParametersIsTheProductOfTheDensities) {
  session.Run("MAXIMIZE;Fcn=Log(N01(y-a-b1*x));Labels=a,b1;Start=0,0$");
  const Vector b = session.Estimates();
  const double logl = session.Scalar("LOGL");
  session.Run("RPMAX;Fcn=N01(y-a-b1*x);Labels=a(0),b1(0);Draws=5$");
  EXPECT_NEAR(session.Estimates()[0], b[0], 1e-5);
  EXPECT_NEAR(session.Estimates()[1], b[1], 1e-5);
  EXPECT_NEAR(session.Scalar("LOGL"), logl, 1e-6);
}

TEST_F(RandomParametersUser, ATinyPositiveDensityIsAnOrdinaryValue) {
  // Every density is below 1e-8; the likelihood is that of the plain densities, less 5 n ln 10.
  session.Run("RPMAX;Fcn=N01(y-a-b1*x);Labels=a(0),b1(0);Draws=5$");
  const double logl = session.Scalar("LOGL");
  session.Run("RPMAX;Fcn=1.d-10*N01(y-a-b1*x);Labels=a(0),b1(0);Draws=5$");
  EXPECT_NEAR(session.Scalar("LOGL"), logl - 2000 * 10 * std::log(10.0), 1e-6);
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
}

TEST_F(RandomParametersUser, RecoversTheSpreadOfARandomConstant) {
  session.Run("RPMAX;Fcn=N01(y-a-b1*x);Labels=a(0|N),b1(0);Pds=5;Draws=50;Halton$");
  EXPECT_NEAR(session.Estimates()[0], 1.0, 0.15);
  EXPECT_NEAR(session.Estimates()[1], 0.5, 0.06);
  EXPECT_NEAR(session.Estimates()[2], 0.8, 0.12);
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  // The regression form estimates the scale of the disturbances as well.
  session.Run("RPNLSQ;Lhs=y;Fcn=a+b1*x;Labels=a(1|N),b1(.5);Pds=5;Draws=50;Halton$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 4);
  EXPECT_NEAR(b[2], 0.8, 0.12);
  EXPECT_NEAR(b[3], 1.0, 0.06);
  // The model is kept with its parameters and their names, and predicts nothing.
  const FittedModel* fitted = FindFittedModel(session.engine());
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->record.kind, PredictionKind::UserFunction);
  EXPECT_EQ(fitted->parameters, b);
  EXPECT_EQ(fitted->layout.names().back(), "Sigma");
  EXPECT_TRUE(fitted->predictions.empty());
}

TEST_F(RandomParametersUser, TheRegressionWithoutRandomPartsHasTheSquaresOfLeastSquares) {
  session.Run("REGRESS;Lhs=y;Rhs=one,x$");
  char squares[32];
  std::snprintf(squares, sizeof squares, "%16.7f", session.Scalar("SUMSQDEV"));
  // The mean of the residuals over the draws is then the residual itself.
  const std::string shown =
      session.Run("RPNLSQ;Lhs=y;Fcn=a+b1*x;Labels=a(1),b1(.5);Pds=5;Draws=5$");
  EXPECT_THAT(shown, HasSubstr(std::string(squares) + "     |"));
}

// a normal, b1 lognormal and moved by a's draw, c fixed; both means shift with h.
class SimulatedLikelihood : public RandomParametersUser {
 protected:
  SimulatedLikelihood() {
    Engine& engine = session.engine();
    for (size_t i = 0; i < kRows; ++i) data.sample.rows.push_back(i);
    data.sample.groups = GroupLayout::Balanced(kRows, 5);
    data.sample.lhs = {GatherSeries(engine, data.sample, Term(*engine.data().Find("Y")))};
    data.heterogeneity = {GatherSeries(engine, data.sample, Term(*engine.data().Find("H")))};
    x = GatherSeries(engine, data.sample, Term(*engine.data().Find("X")));
    plan.terms = {{.law = TermLaw::Normal}, {.law = TermLaw::Normal}};
  }

  UserFunctions Functions(std::string_view text) {
    UserFunctionSpecification specification{
        .labels = {"A", "B1", "C"}, .functions = CutFunctionText(session.engine(), text, false)};
    specification.main_function = specification.functions.size() - 1;
    UserFunctions functions(session.engine(), specification);
    data.variables = GatherSeries(session.engine(), data.sample, functions.variables());
    return functions;
  }

  // The mean over the draws of the product over a group's rows, summed in logarithms.
  double DirectLogLikelihood(VectorView theta, const Draws& draws, bool regression) const {
    const random_parameters::RandomLayout& at = layout;
    double total = 0;
    for (size_t g = 0; g < data.sample.groups.size(); ++g) {
      const Block rows = data.sample.groups[g];
      const double h = data.heterogeneity[0][rows.begin];
      double mean = 0;
      for (size_t r = 0; r < draws.points(); ++r) {
        const double v1 = draws.terms(g, 0)[r];
        const double v2 = draws.terms(g, 1)[r];
        const double a = theta[0] + theta[at.shift(0, 0)] * h + theta[at.spread(0)] * v1;
        const double b1 = std::exp(theta[1] + theta[at.shift(1, 0)] * h + theta[at.spread(1)] * v2 +
                                   theta[at.correlation(1, 0)] * v1);
        double product = 1;
        for (size_t i = rows.begin; i < rows.end; ++i) {
          const double e = data.sample.y()[i] - a - b1 * x[i] - theta[2] * data.heterogeneity[0][i];
          product *= regression ? StandardNormalDensity(e / theta.back()) / theta.back()
                                : StandardNormalDensity(e);
        }
        mean += product / static_cast<double>(draws.points());
      }
      total += std::log(mean);
    }
    return total;
  }

  static void ExpectGradientOfValue(const Criterion& criterion, const Vector& theta) {
    const Vector gradient = criterion.Evaluate(theta, Curvature::None).gradient;
    for (size_t j = 0; j < theta.size(); ++j) {
      const double h = 1e-5 * (1 + std::abs(theta[j]));
      Vector up = theta, down = theta;
      up[j] += h;
      down[j] -= h;
      const double slope = (criterion.Evaluate(up, Curvature::None).value -
                            criterion.Evaluate(down, Curvature::None).value) /
                           (2 * h);
      EXPECT_NEAR(gradient[j], slope, 1e-5 * (1 + std::abs(slope))) << "parameter " << j;
    }
  }

  static constexpr size_t kRows = 200;
  random_parameters::RandomData data;
  Series x;
  random_parameters::RandomLayout layout{
      .function_parameters = 3,
      .spreads = {random_parameters::Spread::Normal, random_parameters::Spread::Lognormal},
      .heterogeneity = 1,
      .correlated = true};
  DrawPlan plan{.method = DrawMethod::Halton, .draws = 20};
};

TEST_F(SimulatedLikelihood, IsTheMeanOverTheDrawsOfTheProductsWithItsDerivatives) {
  const UserFunctions functions = Functions("N01(Y-A-B1*X-C*H)");
  // a, b1, c, the shifts of a and b1 by h, their spreads, and b1's loading on a's draw.
  const Vector theta{1.0, -0.7, 0.1, 0.2, -0.1, 0.5, 0.3, 0.2};
  const Draws draws = Draws::Make(plan, data.sample.groups.size());
  const random_parameters::RandomParametersCriterion criterion(functions, data, layout, draws, -1);
  EXPECT_NEAR(-criterion.Evaluate(theta, Curvature::None).value,
              DirectLogLikelihood(theta, draws, false), 1e-9);
  ExpectGradientOfValue(criterion, theta);
  // RPMIN minimises the same function.
  const random_parameters::RandomParametersCriterion least(functions, data, layout, draws, 1);
  EXPECT_DOUBLE_EQ(least.Evaluate(theta, Curvature::None).value,
                   -criterion.Evaluate(theta, Curvature::None).value);
}

TEST_F(SimulatedLikelihood, OfTheRegressionTakesItsScaleLast) {
  const UserFunctions functions = Functions("A+B1*X+C*H");
  data.regression_scale = layout.size();
  const Vector theta{1.0, -0.7, 0.1, 0.2, -0.1, 0.5, 0.3, 0.2, 1.3};
  const Draws draws = Draws::Make(plan, data.sample.groups.size());
  const random_parameters::RandomParametersCriterion criterion(functions, data, layout, draws, -1);
  EXPECT_NEAR(-criterion.Evaluate(theta, Curvature::None).value,
              DirectLogLikelihood(theta, draws, true), 1e-9);
  ExpectGradientOfValue(criterion, theta);
}

TEST_F(RandomParametersUser, GeneratesTheParametersOfTheSpecification) {
  session.Run("RPMAX;Fcn=N01(y-a-b1*x-c1*z);Labels=a(0),b1(0|N|01),c1[.2];Rpm=h,z;Pds=5;Draws=20$");
  const Vector b = session.Estimates();
  // b1, a, c1, the shifts of b1's mean by h (held at 0) and z, and b1's spread.
  ASSERT_EQ(b.size(), 6);
  EXPECT_EQ(b[2], 0.2);
  EXPECT_EQ(b[3], 0);
  EXPECT_THAT(session.output(), HasSubstr("B11H1"));
  EXPECT_THAT(session.output(), HasSubstr("sB1"));
}

TEST_F(RandomParametersUser, CorrelatedParametersReportTheirStandardDeviations) {
  session.Run("RPMAX;Fcn=N01(y-a-b1*x);Labels=a(0|N),b1(0|N);Pds=5;Draws=20;Cor$");
  const Vector b = session.Estimates();
  // a, b1, sA, sB1, the coefficient of a's draw in b1, and the two standard deviations.
  ASSERT_EQ(b.size(), 7);
  EXPECT_NEAR(b[5], std::abs(b[2]), 1e-12);
  EXPECT_NEAR(b[6], std::hypot(b[3], b[4]), 1e-12);
}

// Turning a draw over leaves the likelihood as it is; it changes the sign of its column of the
// lower triangle L, whose diagonal holds the spreads, and so leaves the covariance L L' of the
// random parameters as it was.
TEST(RandomSpreads, AreMadePositiveWithTheCovarianceOfTheParametersKept) {
  const random_parameters::RandomLayout layout{
      .function_parameters = 3,
      .spreads = {random_parameters::Spread::Normal, random_parameters::Spread::Normal,
                  random_parameters::Spread::Normal},
      .correlated = true};
  // The means, then the spreads, then L(2,1), L(3,1) and L(3,2).
  Vector theta{0.1, 0.2, 0.3, -0.6, 0.4, -0.5, 0.3, -0.2, 0.25};
  const auto implied = [&](VectorView t) {
    const double l[3][3] = {{t[3], 0, 0}, {t[6], t[4], 0}, {t[7], t[8], t[5]}};
    Matrix v(3, 3);
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j < 3; ++j) {
        for (size_t m = 0; m < 3; ++m) v(i, j) += l[i][m] * l[j][m];
      }
    }
    return v;
  };
  const Matrix before = implied(theta);
  SymmetricMatrix covariance(theta.size());
  for (size_t i = 0; i < theta.size(); ++i) covariance(i, i) = 1;
  covariance(6, 3) = 0.5;
  covariance(8, 4) = 0.5;
  random_parameters::MakeSpreadsPositive(layout, theta, covariance);
  for (size_t k = 3; k < 6; ++k) EXPECT_GT(theta[k], 0) << k;
  const Matrix after = implied(theta);
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(after(i, j), before(i, j), 1e-15) << i << j;
  }
  // L(2,1) turned with s1, and L(3,2) did not with s2, which stayed positive.
  EXPECT_EQ(theta[6], -0.3);
  EXPECT_EQ(covariance(6, 3), 0.5);
  EXPECT_EQ(covariance(8, 4), 0.5);
}

TEST_F(RandomParametersUser, RefusesWhatItCannotUse) {
  const std::pair<std::string, int> cases[] = {
      {"RPMAX;Fcn=N01(y-a);Labels=a(0),b1(1|Q)$", 818},
      {"RPMAX;Fcn=N01(y-a);Labels=a(0|N);Start=0$", 806},
      {"RPMAX;Lhs=y;Fcn=N01(y-a);Labels=a(0|N)$", 802},
      {"RPMAX;Fcn=N01(y-a);Labels=a$", 815},
      {"RPMAX;Fcn=N01(y-a);Labels=a(0|N]$", 816},
      {"RPMAX;Fcn=N01(y-a);Labels=a(0|N);Fix=a$", 811},
      {"RPMIN;Labels=a(0|N)$", 808},
  };
  for (const auto& [command, number] : cases) {
    EXPECT_THAT(session.Errors(command), ElementsAre(number)) << command;
  }
  session.Errors("RPMAX;Fcn=N01(y-a);Labels=a(0),b1(1|Q)$");
  EXPECT_THAT(session.output(), HasSubstr("RP Spec.  2:B1(1|Q)"));
}

}  // namespace
}  // namespace rorode
