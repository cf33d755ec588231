#include <gmock/gmock.h>

#include <cstdio>
#include <string>

#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The value of a decomposition line, after its "= ".
double LineValue(const std::string& out, std::string_view start) {
  const size_t at = out.find(start);
  EXPECT_NE(at, std::string::npos) << start;
  const size_t equals = out.find("= ", at);
  double value = 0;
  std::sscanf(out.c_str() + equals + 2, "%lf", &value);
  return value;
}

// A linear model's averages are x-bar'b: the parts due to the data and the coefficients are those
// of the Oaxaca-Blinder decomposition.
TEST(Decompose, SplitsTheChangeIntoDataAndCoefficients) {
  Session session;
  session.Run(
      "CALC;Ran(4)$\nSAMPLE;1-400$\nCREATE;g=Rnu(0,1)>.5;x=Rnn(0,1)+g;y=1+g+(.5+g/2)*x+Rnn(0,1)$"
      "\nREGRESS;If[g=1];Lhs=y;Rhs=one,x$");
  const Vector a = session.Estimates();
  session.Run("REGRESS;If[g=0];Lhs=y;Rhs=one,x$");
  const Vector b = session.Estimates();
  const Vector x = session.Variable("X");
  const Vector g = session.Variable("G");
  double x1 = 0, x0 = 0, n1 = 0, n0 = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    (g[i] == 1 ? x1 : x0) += x[i];
    ++(g[i] == 1 ? n1 : n0);
  }
  x1 /= n1;
  x0 /= n0;
  session.Run("REGRESS;For[g=*,1,0];Lhs=y;Rhs=one,x$\nDECOMPOSE$");
  const std::string& out = session.output();
  EXPECT_THAT(out, HasSubstr("Decomposition of Changes in Average Functions"));
  EXPECT_THAT(out, HasSubstr("Model Used in Computations = Linear Regression Function"));
  EXPECT_THAT(out, HasSubstr("Wald Test of Difference in the Two Coefficient Vectors"));
  const double total = (a[0] + a[1] * x1) - (b[0] + b[1] * x0);
  EXPECT_NEAR(LineValue(out, "Total Change in Function    (a,1) - (b,0)"), total, 1e-5);
  EXPECT_NEAR(LineValue(out, "Oaxaca    | Due to data is  (a,1) - (a,0)"), a[1] * (x1 - x0), 1e-5);
  EXPECT_NEAR(LineValue(out, "Blinder   | Due to beta is  (a,0) - (b,0)"),
              (a[0] - b[0]) + (a[1] - b[1]) * x0, 1e-5);
  // The same function written out.
  session.Run("DECOMPOSE;Function=c0+c1*x;Labels=c0,c1$");
  EXPECT_THAT(session.output(), HasSubstr("Model Used in Computations = User Specified Function"));
  EXPECT_NEAR(LineValue(session.output(), "Total Change in Function    (a,1) - (b,0)"), total,
              1e-5);
  // ;Theta weighs the two groups' coefficients in the place of the pooled ones.
  session.Run("DECOMPOSE;Theta=.5$");
  EXPECT_THAT(session.output(), HasSubstr("Weighted =**"));
  EXPECT_NEAR(LineValue(session.output(), "Ransom    | Due to data is  (*,1) - (*,0)"),
              (a[1] + b[1]) / 2 * (x1 - x0), 1e-5);
}

TEST(Decompose, NeedsTheThreeFitsOfALoop) {
  Session session;
  session.Run("CALC;Ran(4)$\nSAMPLE;1-40$\nCREATE;g=Rnu(0,1)>.5;x=Rnn(0,1);y=x+Rnn(0,1)$");
  EXPECT_THAT(session.Errors("REGRESS;Lhs=y;Rhs=one,x$\nDECOMPOSE$"), ElementsAre(784));
  EXPECT_THAT(session.output(), HasSubstr("DECOMPOSE must be preceded by model setup"));
  EXPECT_THAT(session.Errors("DECOMPOSE;Theta=1.5$"), ElementsAre(756));
  // Only the fits of the last loop count: a later model ends them, and so does a loop whose first
  // subsample cannot be fitted, which must not borrow the earlier loop's fit.
  session.Run("CREATE;w=g*x$\nREGRESS;For[g=*,0,1];Lhs=y;Rhs=one,x$");
  EXPECT_THAT(session.Errors("DECOMPOSE$"), ElementsAre());
  EXPECT_THAT(session.Errors("REGRESS;Lhs=y;Rhs=one$\nDECOMPOSE$"), ElementsAre(784));
  session.Run("REGRESS;For[g=*,0,1];Lhs=y;Rhs=one,x$");
  EXPECT_THAT(session.Errors("REGRESS;For[g=*,0,1];Lhs=y;Rhs=one,w$\nDECOMPOSE$"),
              testing::Contains(784));
  // Nor once a variable that the fits read is gone.
  for (const char* gone : {"x", "g"}) {
    session.Run("REGRESS;For[g=*,0,1];Lhs=y;Rhs=one,x$");
    EXPECT_THAT(session.Errors(std::string("DELETE;") + gone + "$\nDECOMPOSE$"), ElementsAre(784))
        << gone;
    session.Run("CALC;Ran(4)$\nCREATE;g=Rnu(0,1)>.5;x=Rnn(0,1)$");
  }
}

}  // namespace
}  // namespace rorode
