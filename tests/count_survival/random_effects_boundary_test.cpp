// Random-effects fits on panels whose groups share no effect: the spread ends at 0, where the
// mixture is the pooled model, whose fit is the independent reference.
#include <gmock/gmock.h>

#include <string>

#include "numerics/linear_algebra.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::HasSubstr;
using testing::Not;
using testing::Pointwise;

// The search converges there without a warning, or none is needed; the spread is 0, shown fixed,
// with a note; the rest is the pooled fit, its covariance too.
TEST(RandomEffectsAtZeroSpread, ConvergeToThePooledFitAndShowTheSpreadFixed) {
  const struct {
    const char* mixture;
    const char* pooled;
    const char* note;
    bool spread_in_b;
    const char* spread;            // the scalar that keeps it, if any
    const char* shared = nullptr;  // a scalar of the pooled fit that the mixture keeps too
  } cases[] = {
      {"LOGLINEAR;Lhs=y0;Rhs=one,x;Pds=5;REM$", "LOGLINEAR;Lhs=y0;Rhs=one,x$",
       "NOTE:Estimate of sigma is < .001.Set to 0", true, nullptr},
      {"TOBIT;Lhs=yt;Rhs=one,x;Pds=5;Random$", "TOBIT;Lhs=yt;Rhs=one,x$",
       "NOTE:Estimate of Sigma(u) < .001.Set to 0", false, "SIGMAU", "S"},
      {"TOBIT;Lhs=zt;Rhs=one,x;Pds=5;Random$", "TOBIT;Lhs=zt;Rhs=one,x$",
       "NOTE:Estimate of Sigma(u) < .001.Set to 0", false, "SIGMAU", "S"},
      {"LOGIT;Lhs=yl;Rhs=one,x;Pds=5;Random$", "LOGIT;Lhs=yl;Rhs=one,x$",
       "NOTE:Estimate of Sigma(u) < .001.Set to 0", true, "RHO"},
      {"ORDERED;Lhs=yo;Rhs=one,x;Pds=5;Random$", "ORDERED;Lhs=yo;Rhs=one,x;Parameters$",
       "NOTE:Estimate of Sigma < .001.Set to 0", true, "RHO"},
      {"POISSON;Lhs=yq;Rhs=one,x;Pds=5;Random$", "POISSON;Lhs=yq;Rhs=one,x$",
       "NOTE:Estimate of Alpha is at its bound, 0.", false, "SIGMAU"},
      // From any start: a search towards the bound stopped where theta left its range.
      {"POISSON;Lhs=yq;Rhs=one,x;Pds=5;Random;Start=0.2,0.5,1$", "POISSON;Lhs=yq;Rhs=one,x$",
       "NOTE:Estimate of Alpha is at its bound, 0.", false, "SIGMAU"},
      {"POISSON;Lhs=yq;Rhs=one,x;Pds=5;Random;Rst=b0,b1,a$", "POISSON;Lhs=yq;Rhs=one,x$",
       "NOTE:Estimate of Alpha is at its bound, 0.", false, "SIGMAU"},
      // A restriction of the slopes alone holds in the pooled model too.
      {"POISSON;Lhs=yq;Rhs=one,x;Pds=5;Random;Rst=b0,0.51637,a$",
       "POISSON;Lhs=yq;Rhs=one,x;Rst=b0,0.51637$", "NOTE:Estimate of Alpha is at its bound, 0.",
       false, "SIGMAU"},
      {"POISSON;Lhs=yq;Rhs=one,x;Pds=5;Random;Normal$", "POISSON;Lhs=yq;Rhs=one,x$",
       "NOTE:Estimate of Sigma < .001.Set to 0", false, "SIGMAU"},
      {"NEGBIN;Lhs=yn;Rhs=one,x;Pds=5;Random;Normal$", "NEGBIN;Lhs=yn;Rhs=one,x$",
       "NOTE:Estimate of Sigma < .001.Set to 0", false, "SIGMAU"},
  };
  Session session;
  session.Run(
      "CALC;Ran(2027)$\nSAMPLE;1-500$\nCREATE;x=Rnn(0,1);r=Rnu(0,1)$\n"
      "CREATE;y0=-exp(-0.3-0.5*x)*log(r)$\n"
      "CREATE;ys=0.5+x+Rnn(0,1);yt=ys*(ys>0)$\n"
      "CREATE;zs=-0.5+x+2*Rnn(0,1);zt=zs*(zs>0)$\n"
      "CREATE;yl=(0.3+0.8*x+log(r/(1-r)))>0$\n"
      "CREATE;yo=(ys>0)+(ys>1)+(ys>2)$\n"
      "CREATE;yc=Rnp(exp(0.2+0.5*x));"
      "yn=Rnp(exp(0.2+0.5*x)*(-(log(Rnu(0,1))+log(Rnu(0,1)))/2))$\n"
      "CALC;Ran(7)$\nCREATE;yq=Rnp(exp(0.2+0.5*x))$");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mixture);
    session.Run(c.pooled);
    const Vector in_b = c.spread_in_b ? Vector{0} : Vector();
    const Vector b = Concatenate(session.Estimates(), in_b);
    const Vector errors = Concatenate(session.StandardErrors(), in_b);
    const double log_likelihood = session.Scalar("LOGL");
    const double shared = c.shared ? session.Scalar(c.shared) : 0;
    const std::string output = session.Run(c.mixture);
    EXPECT_THAT(output, Not(HasSubstr("Warning")));
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
    EXPECT_NEAR(session.Scalar("LOGL"), log_likelihood, 1e-6);
    if (c.spread) {
      EXPECT_EQ(session.Scalar(c.spread), 0);
    }
    if (c.shared) {
      EXPECT_NEAR(session.Scalar(c.shared), shared, 2e-6);
    }
    EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(2e-6), b));
    EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-6), errors));
    EXPECT_THAT(output, HasSubstr(c.note));
    EXPECT_THAT(output, HasSubstr("(Fixed Parameter)"));
  }
}

// The beta effects' shapes run off to infinity where the groups share no effect, towards the
// pooled NB1 model, or the pooled Poisson model where the counts are not overdispersed either: that
// limit takes the place of the effects, with a note, and its results are the command's.
TEST(RandomEffectsAtZeroSpread, BetaEffectsWithoutVarianceGiveWayToTheirLimit) {
  const struct {
    const char* mixture;
    const char* limit;
    const char* note;
  } cases[] = {
      {"NEGBIN;Lhs=yq;Rhs=one,x;Pds=5;Random$", "POISSON;Lhs=yq;Rhs=one,x;Pds=5;Random$",
       "NOTE:Estimate of Alpha is at its bound, 0."},
      {"NEGBIN;Lhs=yn;Rhs=one,x;Pds=5;Random$", "NEGBIN;Lhs=yn;Rhs=one,x;Model=NB1$",
       "pooled NB1 model, their limit, which is fitted in their place."},
      // From any start, which says nothing of the limit's parameters.
      {"NEGBIN;Lhs=yn;Rhs=one,x;Pds=5;Random;Start=0.2,0.5,4,3$",
       "NEGBIN;Lhs=yn;Rhs=one,x;Model=NB1$",
       "pooled NB1 model, their limit, which is fitted in their place."},
  };
  Session session;
  session.Run(
      "CALC;Ran(2027)$\nSAMPLE;1-500$\nCREATE;x=Rnn(0,1);r=Rnu(0,1)$\n"
      "CREATE;y0=-exp(-0.3-0.5*x)*log(r)$\n"
      "CREATE;ys=0.5+x+Rnn(0,1);zs=-0.5+x+2*Rnn(0,1)$\n"
      "CREATE;yc=Rnp(exp(0.2+0.5*x));"
      "yn=Rnp(exp(0.2+0.5*x)*(-(log(Rnu(0,1))+log(Rnu(0,1)))/2))$\n"
      "CALC;Ran(7)$\nCREATE;yq=Rnp(exp(0.2+0.5*x))$");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mixture);
    session.Run(c.limit);
    const Vector b = session.Estimates();
    const Vector errors = session.StandardErrors();
    const double log_likelihood = session.Scalar("LOGL");
    const std::string output = session.Run(c.mixture);
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
    EXPECT_THAT(output, HasSubstr(c.note));
    EXPECT_NEAR(session.Scalar("LOGL"), log_likelihood, 1e-9);
    EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-9), b));
    EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-9), errors));
  }
}

// With ;Robust the sandwich at 0 is that of the pooled model over the groups, its scores summed in
// each: for a normal spread its bread no longer ties the spread to the rest, and the spread's
// scores vanish from its meat; the gamma effects' scores in their variance do not vanish there, and
// the pooled Poisson's sandwich is made over the groups. The errors are those of that sandwich in
// R, at the maximum found by optim, or by glm for the Poisson.
TEST(RandomEffectsAtZeroSpread, TakeTheGroupsSandwichOfThePooledModelWhenRobust) {
  const struct {
    const char* command;
    Vector errors;
    const char* robust;
  } cases[] = {
      {"LOGLINEAR;Lhs=y0;Rhs=one,x;Pds=5;REM;Robust$",
       {0.04259749195, 0.04337312517, 0},
       "Robust VC=<H>G<H> used for estimates."},
      {"TOBIT;Lhs=yt;Rhs=one,x;Pds=5;Random;Robust$",
       {0.04875370166, 0.06211128734},
       "Robust VC=<H>G<H> used for estimates."},
      {"POISSON;Lhs=yq;Rhs=one,x;Pds=5;Random;Robust$",
       {0.04200136201, 0.04045004497},
       "Robust (sandwich) estimator used for VC"},
  };
  Session session;
  session.Run(
      "CALC;Ran(2027)$\nSAMPLE;1-500$\nCREATE;x=Rnn(0,1);r=Rnu(0,1)$\n"
      "CREATE;y0=-exp(-0.3-0.5*x)*log(r)$\n"
      "CREATE;ys=0.5+x+Rnn(0,1);yt=ys*(ys>0)$\n"
      "CALC;Ran(7)$\nCREATE;yq=Rnp(exp(0.2+0.5*x))$");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string output = session.Run(c.command);
    EXPECT_THAT(output, Not(HasSubstr("Warning")));
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
    EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-6), c.errors));
    EXPECT_THAT(output, HasSubstr("Covariance is that of the model without it."));
    EXPECT_THAT(output, HasSubstr(c.robust));
  }
}

}  // namespace
}  // namespace rorode
