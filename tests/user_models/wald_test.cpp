#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/session.h"

namespace rorode {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Upper tail of the chi-squared with one degree of freedom.
double ChiSquaredOneTail(double w) { return std::erfc(std::sqrt(w / 2)); }

class Wald : public testing::Test {
 protected:
  Wald() {
    session.Run(
        "CALC;Ran(7)$\nSAMPLE;1-400$\nCREATE;x=Rnn(0,1);z=Rnn(1,1);y=1+.5*x-.25*z+Rnn(0,1)$\n"
        "MATRIX;bs=[3,1];vi=Iden(2)$");
  }
  Session session;
};

// With estimates b = (3, 1) and their covariance the identity, b1 - b2 = 2 has a variance of 2, and
// W = 2^2 / 2.
TEST_F(Wald, TakesTheGivenEstimatesAndCovariance) {
  session.Run("WALD;Labels=p,q;Start=bs;Covariance=vi;Fn1=p-q$");
  EXPECT_NEAR(session.NamedMatrix("WALDFNS")(0, 0), 2, 1e-9);
  EXPECT_NEAR(session.NamedMatrix("VARWALD")(0, 0), 2, 1e-9);
  EXPECT_NEAR(session.Scalar("WALD"), 2, 1e-9);
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  const Matrix jacobian = session.NamedMatrix("JACOBIAN");
  EXPECT_NEAR(jacobian(0, 0), 1, 1e-9);
  EXPECT_NEAR(jacobian(0, 1), -1, 1e-9);
  EXPECT_THAT(session.output(), HasSubstr("| Wald Statistic             =      2.00000"));
  char probability[64];
  std::snprintf(probability, sizeof probability, "| Prob. from Chi-squared[ 1] =%13.5f",
                ChiSquaredOneTail(2));
  EXPECT_THAT(session.output(), HasSubstr(probability));
  EXPECT_THAT(session.output(), HasSubstr("Functions are computed at means of variables"));
  EXPECT_THAT(session.output(), HasSubstr("Fncn( 1)|        2.0        1.41421     1.41 0.1573"));
  // Every line of the box, its first too, ends at its frame.
  std::istringstream lines(session.output());
  std::vector<size_t> box_widths;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with('+') || line.starts_with("| ")) box_widths.push_back(line.size());
  }
  ASSERT_GE(box_widths.size(), 6);
  EXPECT_THAT(box_widths, Each(box_widths.front()));
  // A statistic of 0 is shown as its floor.
  session.Run("WALD;Labels=p,q;Start=bs;Covariance=vi;Fn1=p-3*q$");
  EXPECT_THAT(session.output(), HasSubstr("| Wald Statistic             =      0.00100"));
}

// The functions of the last model, which WALD leaves in place; without ;Labels its parameters are
// B1, B2, ... Named functions label their rows; a name that is a label is refused.
TEST_F(Wald, WorksOnTheLastModelAndLeavesIt) {
  session.Run("REGRESS;Lhs=y;Rhs=one,x,z$");
  const Vector b = session.Estimates();
  const Vector se = session.StandardErrors();
  session.Run("WALD;Fn1=b2;Fn2=half=b3/2$");
  EXPECT_NEAR(session.NamedMatrix("WALDFNS")(0, 0), b[1], 1e-12);
  EXPECT_NEAR(session.NamedMatrix("WALDFNS")(1, 0), b[2] / 2, 1e-12);
  EXPECT_NEAR(std::sqrt(session.NamedMatrix("VARWALD")(0, 0)), se[1], 1e-9);
  EXPECT_NEAR(std::sqrt(session.NamedMatrix("VARWALD")(1, 1)), se[2] / 2, 1e-9);
  EXPECT_THAT(session.output(), HasSubstr("HALF    |"));
  EXPECT_EQ(session.Estimates(), b);
  session.Run("WALD;Labels=c,d,e;Fn1=d=d-1$");
  EXPECT_THAT(session.output(), HasSubstr("Alternative function name may not equal a label."));
  EXPECT_THAT(session.output(), HasSubstr("Fncn( 1)|"));
  // ;Fn*=name=text(j1:j2): the functions text1 to text3, named name1 to name3.
  session.Run("WALD;Labels=c1,c2,c3;Fn*=g=2*c(1:3)$");
  EXPECT_NEAR(session.NamedMatrix("WALDFNS")(2, 0), 2 * b[2], 1e-12);
  EXPECT_THAT(session.output(), HasSubstr("G3      |"));
}

// ;Keep=list reports the functions it names, in order; a list that names one beyond J is ignored.
// The joint test is of all the functions.
TEST_F(Wald, ReportsTheChosenFunctions) {
  const std::string command = "WALD;Labels=p,q;Start=bs;Covariance=vi;Fn1=p;Fn2=q;Fn3=p+q";
  session.Run(command + "$");
  const double w = session.Scalar("WALD");
  session.Run(command + ";Keep=3,1$");
  EXPECT_EQ(session.Scalar("WALD"), w);
  EXPECT_THAT(session.NamedMatrix("WALDFNS").elements(), ElementsAre(3, 4));
  EXPECT_THAT(session.output(), HasSubstr("Fncn( 3)|"));
  EXPECT_THAT(session.output(), Not(HasSubstr("Fncn( 2)|")));
  session.Run(command + ";Keep=4$");
  EXPECT_EQ(session.NamedMatrix("WALDFNS").rows(), 3);
}

// ;Average: the functions of the data averaged over the observations at which they can be computed
// (log z needs z > 0), with WALDFNCN and WALDFNSE at each observation under ;Keep.
TEST_F(Wald, AveragesFunctionsOfTheData) {
  session.Run("WALD;Labels=p,q;Start=bs;Covariance=vi;Fn1=p*Log(z)+q;Average;Keep$");
  const Vector z = session.Variable("Z");
  double sum = 0;
  double count = 0;
  for (const double value : z) {
    if (value <= 0) continue;
    sum += 3 * std::log(value) + 1;
    ++count;
  }
  ASSERT_GT(count, 300);
  ASSERT_LT(count, 400);
  EXPECT_NEAR(session.NamedMatrix("WALDFNS")(0, 0), sum / count, 1e-9);
  EXPECT_THAT(session.output(), HasSubstr("Functions of data are averaged over the obs."));
  const Vector value = session.Variable("WALDFNCN");
  const Vector se = session.Variable("WALDFNSE");
  for (size_t i = 0; i < z.size(); ++i) {
    if (z[i] <= 0) {
      EXPECT_EQ(value[i], -999);
    } else {
      EXPECT_NEAR(value[i], 3 * std::log(z[i]) + 1, 1e-12);
      EXPECT_NEAR(se[i], std::sqrt(std::log(z[i]) * std::log(z[i]) + 1), 1e-6);
    }
  }
}

// The simulation: the functions at b, their covariance over the draws (1,000 unless ;Pts says).
TEST_F(Wald, SimulatesTheCovarianceByKrinskyAndRobb) {
  session.Run("WALD;Labels=p,q;Start=bs;Covariance=vi;Fn1=p-q;K&R;Pts=20000$");
  EXPECT_NEAR(session.NamedMatrix("WALDFNS")(0, 0), 2, 1e-12);
  EXPECT_NEAR(session.NamedMatrix("VARWALD")(0, 0), 2, 0.1);
  EXPECT_THAT(session.output(), HasSubstr("Krinsky-Robb method used with 20000 draws"));
  session.Run("WALD;Labels=p,q;Start=bs;Covariance=vi;Fn1=p-q;K&R$");
  EXPECT_THAT(session.output(), HasSubstr("Krinsky-Robb method used with  1000 draws"));
  session.Run("MATRIX;vs=[1,1/1,1]$");
  EXPECT_THAT(session.Errors("WALD;Labels=p,q;Start=bs;Covariance=vs;Fn1=p-q;K&R$"),
              ElementsAre(451));
  EXPECT_THAT(session.output(), HasSubstr("Covariance is singular, Cannot obtain Cholesky"));
}

// The derivatives are taken in steps of the parameters' own scale: Log(p) at p = 3e-9 with a
// standard error of 1e-9 has a standard error of 1/3, where a step of 1e-6 would pass below 0.
TEST_F(Wald, DifferentiatesOnTheParametersScale) {
  session.Run("MATRIX;bt=[3e-9,1];vt=[1e-18,0/0,1]$");
  session.Run("WALD;Labels=p,q;Start=bt;Covariance=vt;Fn1=Log(p)+q$");
  EXPECT_NEAR(session.NamedMatrix("WALDFNS")(0, 0), std::log(3e-9) + 1, 1e-12);
  EXPECT_NEAR(session.NamedMatrix("VARWALD")(0, 0), 1.0 / 9 + 1, 1e-6);
}

TEST_F(Wald, RefusesWhatItCannotDo) {
  EXPECT_THAT(session.Errors("WALD;Labels=p$"), ElementsAre(427));
  EXPECT_THAT(session.Errors("WALD;Labels=p;Fn1=p$"), ElementsAre(208));  // no model yet
  EXPECT_THAT(session.Errors("WALD;Labels=p,q,r;Start=bs;Covariance=vi;Fn1=p$"), ElementsAre(242));
  EXPECT_THAT(session.Errors("MATRIX;v3=Iden(3)$\nWALD;Labels=p,q;Start=bs;Covariance=v3;Fn1=p$"),
              ElementsAre(405));
  EXPECT_THAT(session.Errors("WALD;Labels=p,q;Start=bs;Covariance=vi;Fn*=p*q(2:1)$"),
              ElementsAre(785));
  // A function that cannot be computed says so.
  session.Run("WALD;Labels=p,q;Start=bs;Covariance=vi;Fn1=Log(p-3)$");
  EXPECT_THAT(session.output(), HasSubstr("Warning  137"));
  EXPECT_NE(session.Scalar("EXITCODE"), 0);
}

}  // namespace
}  // namespace rorode
