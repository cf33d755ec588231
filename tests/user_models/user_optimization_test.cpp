#include <gmock/gmock.h>

#include <cmath>
#include <string>

#include "common/messages.h"
#include "numerics/linear_algebra.h"
#include "support/scratch_folder.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// y = 1 + 2 exp(-0.5 x) + noise, and an instrument.
class UserOptimization : public testing::Test {
 protected:
  UserOptimization() {
    session.Run(
        "CALC;Ran(4711)$\nSAMPLE;1-400$\nCREATE;x=Rnn(0,1);z=x+Rnn(0,1);w=Rnn(0,1)"
        ";y=1+2*Exp(-.5*x)+Rnn(0,.5);u=Rnn(1,2)$");
  }

  Session session;
};

TEST_F(UserOptimization, LinearLeastSquaresAreThoseOfRegress) {
  session.Run("REGRESS;Lhs=y;Rhs=one,x,z$");
  const Vector b = session.Estimates();
  const Vector se = session.StandardErrors();
  // B and S name results that every model leaves, and may still be labels.
  session.Run("NLSQ;Lhs=y;Fcn=a+b*x+s*z;Labels=a,b,s;Start=0,0,0;DFC$");
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(session.Estimates()[k], b[k], 1e-9);
    EXPECT_NEAR(session.StandardErrors()[k], se[k], 1e-9);
  }
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  EXPECT_NEAR(session.Scalar("LOGL"), session.Scalar("SUMSQDEV") / 2, 1e-9);
  // A label of more than 8 characters is its first 8, in the list and in the function alike.
  EXPECT_THAT(session.Errors("NLSQ;Lhs=y;Fcn=intercept1+slopeofx1*x+slopeofz1*z;Start=0,0,0"
                             ";Labels=intercept1,slopeofx1,slopeofz1$"),
              testing::IsEmpty());
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(session.Estimates()[k], b[k], 1e-9);
}

TEST_F(UserOptimization, WeightedLeastSquaresAreThoseOfRegress) {
  session.Run("CREATE;v=Exp(u)$\nREGRESS;Lhs=y;Rhs=one,x,z;Wts=v$");
  const Vector b = session.Estimates();
  session.Run("NLSQ;Lhs=y;Fcn=a+b*x+s*z;Labels=a,b,s;Start=0,0,0;Wts=v$");
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(session.Estimates()[k], b[k], 1e-9);
}

// Weights left as given count as that many rows, in s, the log-likelihood and the degrees of
// freedom, as in least squares.
TEST_F(UserOptimization, WeightsLeftAsGivenCountAsRows) {
  session.Run("CREATE;f=1+Int(3*Rnu(0,1))$\nREGRESS;Lhs=y;Rhs=one,x,z;Wts=f,N$");
  const Vector se = session.StandardErrors();
  const double s = session.Scalar("S");
  const double rows = session.Scalar("DEGFRDM") + 3;
  session.Run("NLSQ;Lhs=y;Fcn=a+b*x+s*z;Labels=a,b,s;Start=0,0,0;Wts=f,N;DFC$");
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(session.StandardErrors()[k], se[k], 1e-9);
  EXPECT_NEAR(session.Scalar("S"), s, 1e-9);
  EXPECT_EQ(session.Scalar("DEGFRDM"), rows - 3);
}

// Weights average 1 over the rows that the fit uses, so that a row left out for a missing value
// fits as the same row rejected beforehand.
TEST_F(UserOptimization, WeightsAverageOneOverTheRowsUsed) {
  session.Run("CREATE;v=Exp(u);xm=x;If(_obsno=7)xm=-999$\nSKIP$");
  const std::string commands[] = {
      "NLSQ;Lhs=y;Fcn=a+b1*Exp(c*xm);Labels=a,b1,c;Start=1,2,-.5;Wts=v$",
      "MINIMIZE;Fcn=(y-a-b1*xm)^2;Labels=a,b1;Start=0,0;Wts=v$",
      "GMME;Fn1=y-a-b1*xm;Fn2=(y-a-b1*xm)*xm;Fn3=(y-a-b1*xm)*z;Labels=a,b1;Start=0,0;Wts=v$",
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    session.Run("SAMPLE;All$\n" + command);
    const Vector b = session.Estimates(), se = session.StandardErrors();
    const double logl = session.Scalar("LOGL");
    session.Run("REJECT;_obsno=7$\n" + command);
    EXPECT_THAT(session.Estimates(), testing::Pointwise(testing::DoubleNear(1e-6), b));
    EXPECT_THAT(session.StandardErrors(), testing::Pointwise(testing::DoubleNear(1e-6), se));
    EXPECT_NEAR(session.Scalar("LOGL"), logl, 1e-6);
  }
}

TEST_F(UserOptimization, KeepsTheFunctionAndTheResiduals) {
  session.Run("NLSQ;Lhs=y;Fcn=a+b1*Exp(c*x);Labels=a,b1,c;Start=1,2,-.5;Keep=yf;Res=ee$");
  const Vector b = session.Estimates();
  const double x = session.Variable("X")[3];
  const double fitted = b[0] + b[1] * std::exp(b[2] * x);
  EXPECT_NEAR(session.Variable("YF")[3], fitted, 1e-10);
  EXPECT_NEAR(session.Variable("EE")[3], session.Variable("Y")[3] - fitted, 1e-10);
}

TEST_F(UserOptimization, MaximizesALikelihood) {
  // The normal log-likelihood of u has its maximum at the mean and the variance with divisor n.
  session.Run("CALC;m=Xbr(u);v=Var(u)*399/400$");
  const double mean = session.Scalar("M");
  const double variance = session.Scalar("V");
  session.Run("MAXIMIZE;Fcn=-.5*Log(s2)-.5*(u-mu)^2/s2;Labels=mu,s2;Start=0,1$");
  EXPECT_NEAR(session.Estimates()[0], mean, 1e-5);
  EXPECT_NEAR(session.Estimates()[1], variance, 1e-5);
  const double logl = -200 * std::log(variance) - 200;
  EXPECT_NEAR(session.Scalar("LOGL"), logl, 1e-6);
  // The covariance is the inverse of the outer products of the derivatives.
  const double se = std::sqrt(variance / 400);
  EXPECT_NEAR(session.StandardErrors()[0], se, 0.1 * se);
}

TEST_F(UserOptimization, InstrumentsGiveTwoStageLeastSquares) {
  session.Run("2SLS;Lhs=y;Rhs=one,x;Inst=one,z,w$");
  const Vector b = session.Estimates();
  const Vector se = session.StandardErrors();
  session.Run("NLSQ;Lhs=y;Fcn=a+b1*x;Labels=a,b1;Start=0,0;Inst=one,z,w$");
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_NEAR(session.Estimates()[k], b[k], 1e-7);
    EXPECT_NEAR(session.StandardErrors()[k], se[k], 1e-7);
  }
  // Without ;Lhs the function is the residual itself.
  session.Run("NLSQ;Fcn=y-a-b1*x;Labels=a,b1;Start=0,0;Inst=one,z,w$");
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_NEAR(session.Estimates()[k], b[k], 1e-6);
    EXPECT_NEAR(session.StandardErrors()[k], se[k], 1e-6);
  }
}

TEST_F(UserOptimization, IntegratesOverANormalVariable) {
  // Integrating N01(u-a-sd*v) over a standard normal v gives the density of N(a, 1 + sd^2).
  session.Run("CALC;m=Xbr(u);vu=Var(u)*399/400$");
  const double mean = session.Scalar("M");
  const double variance = session.Scalar("VU");
  session.Run("MAXIMIZE;Fcn=p1=NTG(N01(u-a-sd*v))|Log(p1);Labels=a,sd;Start=0,.5;HRQ=v$");
  EXPECT_NEAR(session.Estimates()[0], mean, 1e-5);
  EXPECT_NEAR(1 + std::pow(session.Estimates()[1], 2), variance, 1e-5);
  EXPECT_THAT(session.output(), HasSubstr("* Hermite  quadrature with"));
  session.Run("SAMPLE;1$\nFUNCTION;Fcn=NTG(Exp(-c1*v));Labels=c1;Start=1;GLQ=v;Keep=f$");
  EXPECT_NEAR(session.Scalar("LOGL"), 0.5, 1e-10);
}

TEST_F(UserOptimization, FixesParametersAndTestsAtTheStart) {
  session.Run("NLSQ;Lhs=y;Fcn=a+b1*Exp(c*x);Labels=a,b1,c;Start=1,2,-.5;Fix=c$");
  EXPECT_EQ(session.Estimates()[2], -0.5);
  EXPECT_EQ(session.StandardErrors()[2], 0);
  session.Run("NLSQ;Lhs=y;Fcn=a+b1*Exp(c*x);Labels=a,b1,c;Start=1,2,-.3;Maxit=0$");
  EXPECT_THAT(session.output(), HasSubstr("LM statistic computed at start values ="));
  EXPECT_GT(session.Scalar("LMSTAT"), 10);
}

// Only ;Fix holds a parameter; restrictions of other models are not met in silence.
TEST_F(UserOptimization, SaysThatItSetsAsideRestrictions) {
  for (const char* option : {"Rst=a,b1,.5", "CML:b1=.5"}) {
    SCOPED_TRACE(option);
    session.Run(std::string("NLSQ;Lhs=y;Fcn=a+b1*x;Labels=a,b1;Start=0,0;") + option + "$");
    EXPECT_THAT(session.output(), HasSubstr("Warning 1161"));
    EXPECT_NE(session.Estimates()[1], 0.5);
  }
  session.Run("NLSQ;Lhs=y;Fcn=a+b1*x;Labels=a,b1;Start=0,0;Test:b1=.5$");
  EXPECT_THAT(session.output(), AllOf(Not(HasSubstr("Warning")), HasSubstr("Restriction:B1=.5")));
}

TEST_F(UserOptimization, ReportsAFitThatDidNotConverge) {
  session.Run("NLSQ;Lhs=y;Fcn=a+b1*Exp(c*x);Labels=a,b1,c;Start=0,1,1;Maxit=1$");
  EXPECT_THAT(session.output(), HasSubstr("Maximum iterations exceeded"));
  EXPECT_EQ(session.Scalar("EXITCODE"), 1);
  EXPECT_THAT(session.StandardErrors(), ElementsAre(0, 0, 0));
}

TEST_F(UserOptimization, WhitesCovarianceIsThatOfRegress) {
  session.Run("REGRESS;Lhs=y;Rhs=one,x,z;Het$");
  const Vector se = session.StandardErrors();
  session.Run("NLSQ;Lhs=y;Fcn=a+b1*x+c1*z;Labels=a,b1,c1;Start=0,0,0;Het$");
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(session.StandardErrors()[k], se[k], 1e-8);
}

TEST_F(UserOptimization, ClustersSumTheScoresOfLeastSquares) {
  session.Run("CREATE;c=Trn(8,0)$\nREGRESS;Lhs=y;Rhs=one,x,z;Cluster=c$");
  const Vector se = session.StandardErrors();
  session.Run("NLSQ;Lhs=y;Fcn=a+b1*x+c1*z;Labels=a,b1,c1;Start=0,0,0;Cluster=c$");
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(session.StandardErrors()[k], se[k], 1e-8);
}

// With ;Pds the function counts at each group's last row, after SUM( has added up the group: the
// sum over groups of (sum of y - a)^2 is least at a = sum T Y / sum T^2, with Y the group's sum
// of y and T its size. The sizes are a fixed number, or a variable read at each group's first row.
TEST_F(UserOptimization, EvaluatesThePanelFunctionAtEachGroupsLastRow) {
  const Vector y = session.Variable("Y");
  struct Panel {
    std::string pds;
    std::vector<size_t> sizes;
  };
  const Panel panels[] = {
      {"4", std::vector<size_t>(100, 4)},
      {"t", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 290}}};
  for (const Panel& panel : panels) {
    Vector count(y.size(), 0);
    double cross = 0, squares = 0;
    size_t first = 0;
    for (const size_t size : panel.sizes) {
      count[first] = static_cast<double>(size);
      double sum = 0;
      for (size_t r = first; r < first + size; ++r) sum += y[r];
      cross += static_cast<double>(size) * sum;
      squares += static_cast<double>(size * size);
      first += size;
    }
    ASSERT_EQ(first, y.size());
    session.SetVariable("T", count);
    session.Run("MINIMIZE;Fcn=e=y-a | g=SUM(e) | g^2;Labels=a;Start=0;Pds=" + panel.pds + "$");
    EXPECT_NEAR(session.Estimates()[0], cross / squares, 1e-9) << panel.pds;
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  }
}

TEST_F(UserOptimization, FunctionKeepsItsValues) {
  session.Run("CREATE;da=0;db=0$\nNAMELIST;dl=da,db$");
  session.Run("FUNCTION;Fcn=a+b1*x^2;Labels=a,b1;Start=1,2;Keep=fx;Derivatives=dl$");
  EXPECT_NEAR(session.Variable("DB")[5], std::pow(session.Variable("X")[5], 2), 1e-12);
  EXPECT_EQ(session.Variable("DA")[5], 1);
  session.Run("FUNCTION;Fcn=a+b1*x;Labels=a,b1;Start=1,2;Keep=fx$");
  const Vector x = session.Variable("X");
  const Vector fx = session.Variable("FX");
  EXPECT_NEAR(fx[7], 1 + 2 * x[7], 1e-12);
  EXPECT_NEAR(session.Scalar("LOGL"), Sum(fx), 1e-8);
  EXPECT_THAT(session.output(), HasSubstr("Function values were saved in variable  FX"));
}

TEST_F(UserOptimization, RefusesIncompleteCommands) {
  session.Run("CALC;sc=1$");
  const std::pair<std::string, int> cases[] = {
      {"NLSQ;Fcn=a*x;Labels=a;Start=1$", 451},
      {"MINIMIZE;Labels=a;Start=1$", 571},
      {"FUNCTION;Fcn=a*x;Labels=a;Start=1$", 572},
      {"MINIMIZE;Fcn=a*x;Labels=a,b1;Start=1$", 242},
      {"MINIMIZE;Fcn=sc*x;Labels=sc;Start=1$", 575},
      {"MINIMIZE;Fcn=x=a*x|x;Labels=a;Start=1$", 572},
      {"MINIMIZE;Fcn=a*x;Labels=a$", 208},
      {"NLSQ;Lhs=y;Fcn=a+b1*x;Labels=a,b1;Start=0,0;Inst=one$", 200},
  };
  for (const auto& [command, number] : cases) {
    EXPECT_THAT(session.Errors(command), ElementsAre(number)) << command;
  }
}

TEST_F(UserOptimization, TakesFiftySubfunctionsAndTheFunction) {
  std::string parts;
  for (int i = 1; i <= 50; ++i) parts += "p" + std::to_string(i) + "=a*x|";
  session.Run("FUNCTION;Fcn=" + parts + "p50+p1;Labels=a;Start=1;Keep=f$");
  EXPECT_NEAR(session.Variable("F")[2], 2 * session.Variable("X")[2], 1e-12);
  EXPECT_THAT(session.Errors("FUNCTION;Fcn=q0=1|" + parts + "a;Labels=a;Start=1;Keep=f$"),
              ElementsAre(572));
}

// From the far start of this valley the curvature of the scale falls by a hundred orders on the
// way. The search must either reach the minimum or say that it did not: a point short of it, with
// standard errors and exit code 0, is no estimate.
TEST(UserOptimizationValley, EndsAtTheMinimumOrSaysItDidNot) {
  const ScratchFolder folder;
  folder.CopyFrom("tests/cases/nls");
  Session session;
  session.Run(
      "IMPORT;File=\"mgh10.csv\"$\n"
      "NLSQ;Lhs=y;Fcn=b1*Exp(b2/(x+b3));Labels=b1,b2,b3;Start=2,400000,25000;DFC;Maxit=1000$");
  if (session.Scalar("EXITCODE") == 0) {
    EXPECT_NEAR(session.Scalar("SUMSQDEV"), 87.945855171, 1e-4);
  } else {
    EXPECT_EQ(session.Scalar("EXITCODE"), 1);
    EXPECT_THAT(session.StandardErrors(), ElementsAre(0, 0, 0));
  }
}

// From NIST's first start, DFP runs MGH17 onto a flat stretch, where both rates are all but 0 and
// the two exponentials have become one straight line: the derivatives of the parameters are
// collinear but for rounding, and the point is no estimate, however small the gradient. Its
// covariance is singular, and there are no standard errors of 1e5 with EXITCODE 0.
TEST(UserOptimizationFlat, AFlatStretchIsNoEstimate) {
  const ScratchFolder folder;
  folder.CopyFrom("tests/cases/nls");
  Session session;
  session.Run("IMPORT;File=\"mgh17.csv\"$");
  EXPECT_THAT(session.Errors("NLSQ;Lhs=y;Fcn=b1+b2*Exp(-x*b4)+b3*Exp(-x*b5);"
                             "Labels=b1,b2,b3,b4,b5;Start=50,150,-100,1,2;DFC;Alg=DFP$"),
              ElementsAre(143));
  EXPECT_EQ(session.Scalar("EXITCODE"), 2);
  // From the second start the search reaches the certified minimum, whose covariance stands.
  session.Run(
      "NLSQ;Lhs=y;Fcn=b1+b2*Exp(-x*b4)+b3*Exp(-x*b5);"
      "Labels=b1,b2,b3,b4,b5;Start=0.5,1.5,-1,0.01,0.02;DFC;Alg=DFP$");
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  EXPECT_NEAR(session.StandardErrors()[0], 0.0020723153551, 1e-6);
}

// From a start where the two means of a mixture are equal, their derivatives are equal too, and the
// search stays where they are, at a saddle: the mean of the two components, whose scores in the two
// are the same. That is no estimate either, however the search got there.
TEST(UserOptimizationFlat, ASaddleReachedBySymmetryIsNoEstimate) {
  Session session;
  session.Run(
      "CALC;Ran(5)$\nSAMPLE;1-400$\n"
      "CREATE;u=Rnu(0,1);y=(u>0.5)*Rnn(-2,1)+(u<=0.5)*Rnn(2,1)$");
  for (const char* algorithm : {"BFGS", "DFP"}) {
    SCOPED_TRACE(algorithm);
    EXPECT_THAT(session.Errors(std::string("MAXIMIZE;Fcn=log(0.5*N01(y-m1)+0.5*N01(y-m2));"
                                           "Labels=m1,m2;Start=0.3,0.3;Alg=") +
                               algorithm + "$"),
                ElementsAre(143));
    EXPECT_EQ(session.Scalar("EXITCODE"), 2);
  }
}

}  // namespace
}  // namespace rorode
