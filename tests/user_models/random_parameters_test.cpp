#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/session.h"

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
