/*
 * Checks how LASTMODEL reports and replaces the model that a session keeps, and how DISPLAY prints
 * given estimates without keeping them. Estimates enter either from a fitted PROBIT or as
 * ;Parameters and ;Covariance, and PARTIALS, WALD and MAKETABLE then read what was stored. The
 * commands within a test build on each other, so their order matters.
 */
#include <gmock/gmock.h>

#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

TEST(LastModel, SaysWhichModelIsKeptAndTakesOneGiven) {
  Session session;
  session.Run("LASTMODEL$");
  EXPECT_THAT(session.output(), HasSubstr("No model has been estimated yet."));
  session.Run(
      "CALC;Ran(2)$\nSAMPLE;1-200$\nCREATE;x=Rnn(0,1);y=(x+Rnn(0,1))>0$\n"
      "PROBIT;Lhs=y;Rhs=one,x$\nLASTMODEL$");
  EXPECT_THAT(session.output(), HasSubstr("The last estimated model is Probit:Probability(Y=1)"));
  // Estimates from elsewhere, in the packed lower triangle, become the model that PARTIALS reads.
  session.Run("LASTMODEL;Parameters=.5,2;Covariance=.01,0,.04;Labels=a,c$\nLASTMODEL$");
  EXPECT_THAT(session.output(), HasSubstr("The last estimated model is User Defined Nonlinear"));
  session.Run("PARTIALS;Function=a+c*x;Effects:x$");
  // The derivative of a+c*x by x is c, so the effect is 2 and its standard error sqrt(.04) = 0.2.
  // The x created for the probit has to be still there.
  EXPECT_THAT(session.output(), HasSubstr("APE. Function      2.00000    0.20000"));
  // WALD reads them too: c - 4a = 0 with a variance of .04 + 16 * .01.
  session.Run("WALD;Labels=a,c;Fn1=c-4*a$");
  // The estimates are a=.5 and c=2, so the function is 2 - 4*.5 = 0.
  EXPECT_NEAR(session.NamedMatrix("WALDFNS")(0, 0), 0, 1e-12);
  EXPECT_NEAR(session.NamedMatrix("VARWALD")(0, 0), 0.2, 1e-9);
}

TEST(LastModel, DisplaysEstimatesAsAModelWould) {
  Session session;
  session.Run(
      "MATRIX;bb=[1,2,3];vv=[1,.5,0/.5,2,0/0,0,3]$\n"
      "DISPLAY;Parameters=bb;Covariance=vv;Labels=p,q,r;Title=Mine;LogL=-120.5;Test:p-q=0"
      ";Table=t;Stats:AIC=250,BIC=260,HQ=255$");
  EXPECT_THAT(session.output(), HasSubstr("| Mine "));
  EXPECT_THAT(session.output(), HasSubstr("| Log Likelihood Function =   -120.500"));
  // The standard error of q is the root of its variance, sqrt(2).
  EXPECT_THAT(session.output(), HasSubstr("Q       |        2.0        1.41421"));
  // The test of p-q=0 uses the covariance as well: (1-2)^2 / (1 + 2 - 2*.5) = 0.5.
  EXPECT_THAT(session.output(), HasSubstr("Chi squared[ 1] =        0.500"));
  session.Run("MAKETABLE;t$");
  EXPECT_THAT(session.output(), HasSubstr("| BIC      |             260"));
  // HQ was given in ;Stats too, but the table must leave it out.
  EXPECT_THAT(session.output(), testing::Not(HasSubstr("HQ")));
  // DISPLAY keeps no model; the variances alone give the standard errors.
  session.Run("DISPLAY;Parameters=1,2;Covariance=1,4$\nLASTMODEL$");
  // Without ;Labels the second parameter is named _B002.
  EXPECT_THAT(session.output(), HasSubstr("_B002   |        2.0        2.00000"));
  EXPECT_THAT(session.output(), HasSubstr("No model has been estimated yet."));
}

TEST(LastModel, RefusesEstimatesThatDoNotFit) {
  Session session;
  const std::pair<std::string, std::string> cases[] = {
      {"DISPLAY;Parameters=1,2$", "LastModel must include ;Parameters and ;Covariance"},
      {"DISPLAY;Parameters=1,2;Covariance=1,2;Labels=a,b,c$",
       "Number of labels does not match number of parameters"},
      {"DISPLAY;Parameters=1,2;Covariance=1,2,3,4,5$",
       "Covariance matrix is the wrong size for parameters"},
      {"DISPLAY;Parameters=1,2;Covariance=1,.5,.6,4$", "Covariance matrix is not symmetric"},
      {"DISPLAY;Parameters=1,2;Covariance=1,-1e-10$",
       "Covariance matrix is not nonnegative definite"},
      {"DISPLAY;Parameters=1,2;Covariance=1,2;Imputation=m$",
       ";Imputation is only useable inside a procedure."},
      {"LASTMODEL;Parameters=1,2;Covariance=1,2;Imputation=m$",
       ";Imputation is not useable with LAST MODEL"},
      {"LASTMODEL;Parameters$", "LastModel command missing ... = specification."},
  };
  // For two parameters the length of ;Covariance decides how it is read: two values are variances,
  // three a packed lower triangle, four a full matrix, whose .5 and .6 then disagree, and five fit
  // nothing. Every refusal carries the number 783, so the text has to show which check was hit.
  for (const auto& [command, text] : cases) {
    EXPECT_THAT(session.Errors(command), ElementsAre(783)) << command;
    EXPECT_THAT(session.output(), HasSubstr(text)) << command;
  }
  // A tiny negative variance is rounding.
  EXPECT_THAT(session.Errors("DISPLAY;Parameters=1,2;Covariance=1,-1e-16,2$"), testing::IsEmpty());
}

}  // namespace
}  // namespace rorode
