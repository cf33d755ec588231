// The random-parameters forms of the models of two probit equations: the bivariate probit, the
// bivariate probit with selection and the partial observability probit.
#include <gmock/gmock.h>

#include <cmath>
#include <random>

#include "format/format.h"
#include "numerics/probability/bivariate_normal.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

constexpr size_t kIndividuals = 250;
constexpr size_t kPeriods = 5;

class TwoProbits : public testing::Test, public Session {
 protected:
  using Session::Run;

  // For individual i: y1 = 1[0.3 + 0.8 u1(i) + x + e1 > 0] and y2 = 1[-0.2 + 0.6 u2(i) + 0.5 x +
  // 0.7 z + e2 > 0], with corr(e1, e2) = 0.4.
  TwoProbits() {
    std::mt19937_64 generator(20261230);
    std::normal_distribution<double> normal;
    const size_t n = kIndividuals * kPeriods;
    Vector x(n), z(n), y1(n), y2(n);
    for (size_t i = 0; i < kIndividuals; ++i) {
      const double u1 = normal(generator);
      const double u2 = normal(generator);
      for (size_t t = 0; t < kPeriods; ++t) {
        const size_t row = i * kPeriods + t;
        x[row] = normal(generator);
        z[row] = normal(generator);
        const double e1 = normal(generator);
        const double e2 = 0.4 * e1 + std::sqrt(1 - 0.4 * 0.4) * normal(generator);
        y1[row] = 0.3 + 0.8 * u1 + x[row] + e1 > 0 ? 1 : 0;
        y2[row] = -0.2 + 0.6 * u2 + 0.5 * x[row] + 0.7 * z[row] + e2 > 0 ? 1 : 0;
      }
    }
    SetVariable("X", x);
    SetVariable("Z", z);
    SetVariable("Y1", y1);
    SetVariable("Y2", y2);
  }
};

TEST_F(TwoProbits, BivariateProbitRecoversARandomConstantInEachEquation) {
  // The search starts from the B of the model without random parameters.
  Run("BIVARIATE;Lhs=y1,y2;Rh1=one,x;Rh2=one,x,z$");
  const std::string out =
      Run("BIVARIATE;Lhs=y1,y2;Rh1=one,x;Rh2=one,x,z;RPM;Fcn=one(n),one[n];Pds=5;Pts=100;Halton$");
  EXPECT_THAT(out, HasSubstr("Random Coefficients  BivProbt Model"));
  EXPECT_THAT(out, HasSubstr("Dependent variable              Y1   Y2"));
  EXPECT_THAT(out, HasSubstr("Bivariate Probit model"));
  EXPECT_THAT(out, HasSubstr("Unconditional cross equation correlation"));
  // The nonrandom coefficients of both equations, then the means, each named with its equation.
  EXPECT_THAT(out, testing::ContainsRegex("Nonrandom parameters\n"
                                          "X_1 .*\n"
                                          "X_2 .*\n"
                                          "Z_2 .*\n"
                                          ".*Means for random parameters\n"
                                          "ONE_1 .*\n"
                                          "ONE_2 .*\n"));
  EXPECT_THAT(out, HasSubstr("Rho(1,2)"));
  const Vector b = Estimates();
  const Vector se = StandardErrors();
  const double truth[] = {1.0, 0.5, 0.7, 0.3, -0.2, 0.8, 0.6, 0.4};
  ASSERT_EQ(b.size(), std::size(truth));
  for (size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(b[k], truth[k], 3 * se[k]) << k;
  EXPECT_DOUBLE_EQ(Scalar("RHO"), b.back());

  // PARTIALS takes the bivariate probit at the means of the coefficients, with each equation in the
  // order of its list: the effects of the fixed model at those values.
  const auto effect = [&](const std::string& command) {
    if (!command.empty()) Run(command);
    const std::string partials = Run("PARTIALS;Effects:x$");
    const size_t at = partials.find("APE. Function");
    EXPECT_NE(at, std::string::npos) << partials;
    return std::stod(partials.substr(at + 13, 12));
  };
  const double mixed = effect("");
  const std::string start =
      format::Text("('Start=',5(F12.8,','),F12.8)", b[3], b[0], b[4], b[1], b[2], b[7]);
  EXPECT_NEAR(effect("BIVARIATE;Lhs=y1,y2;Rh1=one,x;Rh2=one,x,z;Maxit=0;" + start + "$"), mixed,
              1e-5);
}

// The first outcome and its regressors are not read where the second is 0: missing there, they
// leave the sample and the fit as they are.
TEST_F(TwoProbits, SelectionReadsTheFirstEquationOnlyWhereTheSecondSelectsIt) {
  const std::string model =
      "BIVARIATE;Lhs=y1s,y2;Rh1=one,xs;Rh2=one,x,z;Selection;RPM;Fcn=one[n],xs(n);Pds=5;Pts=30;"
      "Halton$";
  Vector y1 = Variable("Y1"), x = Variable("X");
  const Vector y2 = Variable("Y2");
  for (size_t row = 0; row < y1.size(); ++row) {
    if (y2[row] == 0) y1[row] = 0;
  }
  SetVariable("Y1S", y1);
  SetVariable("XS", x);
  Run("BIVARIATE;Lhs=y1s,y2;Rh1=one,xs;Rh2=one,x,z;Selection$");
  const Vector pooled = Estimates();
  const std::string filled = Run(model);
  EXPECT_THAT(filled, HasSubstr("Random Coefficients  BivPrbSl Model"));
  EXPECT_THAT(filled, HasSubstr("Biv.Probit Sample selection model"));
  const double log_likelihood = Scalar("LOGL");
  const Vector b = Estimates();
  for (size_t row = 0; row < y1.size(); ++row) {
    if (y2[row] == 0) y1[row] = x[row] = -999;
  }
  SetVariable("Y1S", y1);
  SetVariable("XS", x);
  Run("BIVARIATE;Lhs=y1s,y2;Rh1=one,xs;Rh2=one,x,z;Selection;Maxit=0;" +
      format::Text("('Start=',5(F17.13,','),F17.13)", pooled[0], pooled[1], pooled[2], pooled[3],
                   pooled[4], pooled[5]) +
      "$");
  EXPECT_THAT(Run(model.substr(0, model.size() - 1) + ";Keep=p$"),
              HasSubstr("Estimation based on N =   1250"));
  EXPECT_DOUBLE_EQ(Scalar("LOGL"), log_likelihood);
  const Vector again = Estimates();
  ASSERT_EQ(again.size(), b.size());
  for (size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(again[k], b[k], 1e-6) << k;
  // A row not selected has no P(y1 = 1, y2 = 1) without its x.
  const Vector p = Variable("P");
  for (size_t row = 0; row < y2.size(); ++row) {
    if (y2[row] == 0) {
      EXPECT_EQ(p[row], -999) << row;
    } else {
      EXPECT_GT(p[row], 0) << row;
      EXPECT_LT(p[row], 1) << row;
    }
  }
}

// y = 1[0.5 + 0.8 u(i) + x + e1 > 0] 1[0.3 + z + e2 > 0]: only the product is seen.
TEST_F(TwoProbits, PartialObservabilityTakesTheSecondEquationFromRh2) {
  std::mt19937_64 generator(7);
  std::normal_distribution<double> normal;
  const Vector x = Variable("X");
  const Vector z = Variable("Z");
  Vector y(x.size());
  for (size_t i = 0; i < kIndividuals; ++i) {
    const double u = normal(generator);
    for (size_t t = 0; t < kPeriods; ++t) {
      const size_t row = i * kPeriods + t;
      const bool first = 0.5 + 0.8 * u + x[row] + normal(generator) > 0;
      y[row] = first && 0.3 + z[row] + normal(generator) > 0 ? 1 : 0;
    }
  }
  SetVariable("Y", y);
  Run("PROBIT;Lhs=y;Rh1=one,x;Rh2=one,z$");
  const std::string out =
      Run("PROBIT;Lhs=y;Rh1=one,x;Rh2=one,z;RPM;Fcn=one(n);Pds=5;Pts=50;Halton;Keep=p;Res=e;Prob=q;"
          "List$");
  EXPECT_THAT(out, HasSubstr("Random Coefficients  PrshlObs Model"));
  EXPECT_THAT(out, HasSubstr("Partial observability probit model"));
  EXPECT_THAT(out, HasSubstr("Obs.  Periods Fitted probabilities and actual outcomes"));
  const Vector b = Estimates();
  const Vector se = StandardErrors();
  // x_1, one_2, z_2, one_1, its spread, rho
  const double truth[] = {1.0, 0.3, 1.0, 0.5, 0.8, 0.0};
  ASSERT_EQ(b.size(), std::size(truth));
  for (size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(b[k], truth[k], 3 * se[k]) << k;

  // Each row's P(y = 1) at the means of the coefficients, kept, with its residual.
  const Vector p = Variable("P"), e = Variable("E"), q = Variable("Q");
  const double rho = b[5];
  for (const size_t row : {0UL, 7UL, 1249UL}) {
    const double expected = BivariateNormalCdf(b[3] + b[0] * x[row], b[1] + b[2] * z[row], rho);
    EXPECT_NEAR(p[row], expected, 1e-12) << row;
    EXPECT_DOUBLE_EQ(q[row], p[row]);
    EXPECT_NEAR(e[row], y[row] - p[row], 1e-12);
  }
}

// y = 1[0.5 + u(i) + 4 x + e1 > 0] 1[0.3 + 4 z + e2 > 0], corr(e1, e2) = 0.5: with steep indexes
// and pseudo-random draws some rows' P(y = 1) at some points are 0 or 1 to the last digit, and the
// correlation goes to 1. Held within [1e-10, 0.99999999], and rho within 0.99999999 of 0, every
// point stays computable and the search ends at its maximum, where the search could not start.
TEST_F(TwoProbits, PartialObservabilityHoldsItsProbabilitiesWithinBounds) {
  std::mt19937_64 generator(7);
  std::normal_distribution<double> normal;
  const Vector x = Variable("X"), z = Variable("Z");
  Vector y(x.size());
  double u = 0;
  for (size_t row = 0; row < y.size(); ++row) {
    if (row % kPeriods == 0) u = normal(generator);
    const double e1 = normal(generator);
    const double e2 = 0.5 * e1 + std::sqrt(0.75) * normal(generator);
    y[row] = 0.5 + u + 4 * x[row] + e1 > 0 && 0.3 + 4 * z[row] + e2 > 0 ? 1 : 0;
  }
  SetVariable("Y", y);
  Run("PROBIT;Lhs=y;Rh1=one,x;Rh2=one,z$");
  const std::string out = Run("PROBIT;Lhs=y;Rh1=one,x;Rh2=one,z;RPM;Fcn=one(n),x(n);Pds=5;Pts=50$");
  EXPECT_THAT(out, HasSubstr("Iterative procedure has converged"));
  EXPECT_THAT(out, Not(HasSubstr("function not computable")));
  EXPECT_TRUE(std::isfinite(Scalar("LOGL")));
}

// The bivariate probit keeps P(y1 = 1, y2 = 1) and y1 y2 - P.
TEST_F(TwoProbits, BivariateKeepsTheProbabilityOfBothOutcomes) {
  Run("BIVARIATE;Lhs=y1,y2;Rh1=one,x;Rh2=one,z$");
  Run("BIVARIATE;Lhs=y1,y2;Rh1=one,x;Rh2=one,z;RPM;Fcn=one(n);Pds=5;Pts=20;Halton;Keep=p;Res=e$");
  const Vector b = Estimates();  // x_1, one_2, z_2, one_1, its spread, rho
  const Vector x = Variable("X"), z = Variable("Z"), y1 = Variable("Y1"), y2 = Variable("Y2");
  const Vector p = Variable("P"), e = Variable("E");
  for (const size_t row : {3UL, 600UL}) {
    EXPECT_NEAR(p[row], BivariateNormalCdf(b[3] + b[0] * x[row], b[1] + b[2] * z[row], b[5]),
                1e-12);
    EXPECT_NEAR(e[row], y1[row] * y2[row] - p[row], 1e-12);
  }
}

// With the spread of the random constant held at 0, each form is the model without random
// parameters: the same log likelihood at the maximum, and the treatment form starts from its
// earlier B, whose equation of d comes first.
TEST_F(TwoProbits, OtherFormsAreTheirModelsWithoutRandomParameters) {
  Vector y = Variable("Y1");
  const Vector y2 = Variable("Y2");
  for (size_t row = 0; row < y.size(); ++row) y[row] *= y2[row];
  SetVariable("Y", y);
  const struct {
    std::string fixed;
    std::string mixed;
    std::string title;
  } cases[] = {
      // y2 is seen only where y1 is 1.
      {"BIVARIATE;Lhs=y1,y2;Rh1=one,x;Rh2=one,z;Model=Partial",
       "Fcn=one(c);Pds=5;Pts=10;Halton;Selection", "Partial observability probit model"},
      // Only y = y1 y2 is seen, the errors apart.
      {"PROBIT;Lhs=y;Rhs=one,x;Rh2=one,z;Selection", "Fcn=one(c);Pds=5;Pts=10;Halton",
       "Partial observability probit model"},
      // y1 on x and the treatment y2, y2 on x and z.
      {"PROBIT;Lhs=y1;Rhs=one,x;Rh2=one,x,z;Treatment=y2", "Fcn=x(c);Pds=5;Pts=10;Halton",
       "Bivariate Probit model"},
  };
  for (const auto& c : cases) {
    Run(c.fixed + "$");
    const double fixed = Scalar("LOGL");
    const std::string out = Run(c.fixed + ";RPM;" + c.mixed + "$");
    EXPECT_THAT(out, HasSubstr(c.title)) << c.fixed;
    EXPECT_NEAR(Scalar("LOGL"), fixed, 1e-6) << c.fixed;
  }
  // The errors of ;Selection are apart: rho is held at 0.
  Run("PROBIT;Lhs=y;Rhs=one,x;Rh2=one,z;Selection$");
  Run("PROBIT;Lhs=y;Rhs=one,x;Rh2=one,z;Selection;RPM;Fcn=one(n);Pds=5;Pts=10;Halton$");
  EXPECT_EQ(Estimates().back(), 0);
  EXPECT_THAT(output(), HasSubstr("(Fixed Parameter)"));
  // The treatment is the last regressor of y1's equation, the first equation.
  Run("PROBIT;Lhs=y1;Rhs=one,x;Rh2=one,x,z;Treatment=y2$");
  const std::string treatment =
      Run("PROBIT;Lhs=y1;Rhs=one,x;Rh2=one,x,z;Treatment=y2;RPM;Fcn=one(n);Pds=5;Pts=10;Halton$");
  EXPECT_THAT(treatment, testing::ContainsRegex("Nonrandom parameters\n"
                                                "X_1 .*\n"
                                                "Y2_1 .*\n"
                                                "ONE_2 .*\n"));
  EXPECT_THAT(treatment, HasSubstr("Dependent variable              Y1   Y2"));
  // It has no variance functions, as without random parameters, keeps no selection equation and
  // makes no correction for choice based sampling, and says so.
  Run("PROBIT;Lhs=y1;Rhs=one,x;Rh2=one,x,z;Treatment=y2$");
  const std::string set_aside =
      Run("PROBIT;Lhs=y1;Rhs=one,x;Rh2=one,x,z;Treatment=y2;Hf1=z;Hold;RPM;Fcn=one(n);Pds=5;"
          "Pts=10;Halton$");
  EXPECT_THAT(set_aside, HasSubstr("Warning 1161: ;Hf1 and ;Hf2 is not applied to this model."));
  EXPECT_THAT(set_aside, HasSubstr("Warning 1161: ;Hold is not applied to this model."));
  Run("CREATE;share=1+0.2*x^2$\nBIVARIATE;Lhs=y1,y2;Rh1=one,x;Rh2=one,x,z$");
  EXPECT_THAT(Run("BIVARIATE;Lhs=y1,y2;Rh1=one,x;Rh2=one,x,z;Choice based;Wts=share;RPM;Fcn=one(n);"
                  "Pds=5;Pts=10;Halton$"),
              HasSubstr("Warning 1161: ;ChoiceBased is not applied to this model."));
}

// The tetrachoric correlation is the bivariate probit of two constants, with them random too.
TEST_F(TwoProbits, TetrachoricCorrelationIsTheBivariateProbitOfTwoConstants) {
  const std::string mixed = ";Pds=5;RPM;Fcn=one(n),one[n];Pts=10;Halton$";
  Run("BIVARIATE;Lhs=y1,y2;Rh1=one;Rh2=one$");
  Run("BIVARIATE;Lhs=y1,y2;Rh1=one;Rh2=one" + mixed);
  const Vector bivariate = Estimates();
  Run("TCOR;Lhs=y1,y2$");
  EXPECT_THAT(Run("TCOR;Lhs=y1,y2" + mixed), HasSubstr("Random Coefficients  BivProbt Model"));
  EXPECT_THAT(Estimates(), testing::Pointwise(testing::DoubleEq(), bivariate));
}

TEST_F(TwoProbits, RefusesWhatItCannotFit) {
  const struct {
    std::string command;
    int error;
  } cases[] = {
      // Two outcomes of PROBIT are the probit with an endogenous regressor.
      {"PROBIT;Lhs=y1,y2;Rh1=one,x;Rh2=one,z;RPM;Fcn=one(n);Pds=5$", 1140},
      {"PROBIT;Lhs=y1;Rh1=one,x;Rh2=one,z;Model=Gompertz;RPM;Fcn=one(n);Pds=5$", 1140},
      {"BIVARIATE;Lhs=y1;Rh1=one,x;Rh2=one,z;RPM;Fcn=one(n);Pds=5$", 691},
      {"BIVARIATE;Lhs=y1,y2;Rh1=one,x;Rh2=one,z;RPM;Fcn=z(n);Pds=5$", 695},  // z is in RH2
      {"BIVARIATE;Lhs=y1,y2;Rh1=one,x;Rh2=one,z;RPM;Fcn=one(n);Pds=5;Hf2=x$", 1140},
      {"BIVARIATE;Lhs=y1,y2;Rh1=one,x;Rh2=one,z;LCM;Pds=5$", 736},
      {"BIVARIATE;Lhs=y1,y2;Rh1=one,x;Rh2=one,z;RPM;Fcn=one(n);Pds=5;AR1$", 1140},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Errors(c.command), ElementsAre(c.error)) << c.command;
  }
  // The search needs the B of the model without random parameters: both lists and rho.
  const std::string model = "BIVARIATE;Lhs=y1,y2;Rh1=one,x;Rh2=one,z;RPM;Fcn=one(n);Pds=5$";
  EXPECT_THAT(Errors(model), ElementsAre(697));
  Run("PROBIT;Lhs=y1;Rhs=one,x$");
  EXPECT_THAT(Errors(model), ElementsAre(697));
  EXPECT_THAT(output(), HasSubstr("Did not find appropriate B from previous model."));
  Run("BIVARIATE;Lhs=y1,y2;Rh1=one,x;Rh2=one,z$");
  // An outcome that is not 0 or 1.
  EXPECT_THAT(Errors("BIVARIATE;Lhs=x,y2;Rh1=one,x;Rh2=one,z;RPM;Fcn=one(n);Pds=5$"),
              ElementsAre(88, 455));
  EXPECT_THAT(
      Errors(
          "BIVARIATE;Lhs=y1,y2;Rh1=one,x;Rh2=one,z;RPM;Fcn=one(n);Pds=5;Start=1,0,.5,.3,.5,1.2$"),
      ElementsAre(701));
  Errors("PROBIT;Lhs=y1,y2;Rh1=one,x;Rh2=one,z;RPM;Fcn=one(n);Pds=5$");
  EXPECT_THAT(output(), HasSubstr("PROBIT with two dependent variables with random parameters"));
}

}  // namespace
}  // namespace rorode
