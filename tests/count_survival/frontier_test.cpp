// Stochastic frontiers. Each form must recover the parameters of data drawn from it; the half
// normal and exponential frontiers agree with the same likelihoods maximised in R (maxLik).
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

#include "count_survival/frontier/frontier.h"
#include "numerics/linear_algebra.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::Pointwise;

// 500 firms of 6 periods: x1, x2, z, w and the noise v with sv = 0.3; the firm's own draws of the
// inefficiency are repeated over its periods.
constexpr const char* kPanel = R"(CALC;Ran(20240611)$
SAMPLE;1-3000$
CREATE;t=Trn(-6,0);firm=Trn(6,0);x1=Rnn(0,1);x2=Rnn(0,1);z=Rnn(0,1);w=Rnn(0,1);v=Rnn(0,0.3)$
CREATE;xb=1+0.5*x1+0.3*x2;p=Rnu(0,1)$
CREATE;if(t=1)uf=Abs(Rnn(0,0.7));if(t=1)ef=Rne(0.5);if(t=1)a=Rnn(0,1)$
CREATE;if(t>1)uf=uf[-1];if(t>1)ef=ef[-1];if(t>1)a=a[-1]$
SETPANEL;Group=firm;Pds=ti$)";

struct RecoveryCase {
  const char* name;
  std::string commands;  // the last is the model
  Vector truth;          // of B, which holds every parameter
};

// A normal with mean m and standard deviation s, truncated at 0, from the uniform p.
constexpr const char* kTruncated = "m+s*Inp(Phi(-m/s)+p*(1-Phi(-m/s)))";

std::string Truncated(const char* mean, const char* spread) {
  std::string text = kTruncated;
  for (const auto& [from, to] : {std::pair{'m', mean}, std::pair{'s', spread}}) {
    std::string replaced;
    for (const char c : text) {
      if (c == from) {
        replaced += std::string("(") + to + ")";
      } else {
        replaced += c;
      }
    }
    text = replaced;
  }
  return "(" + text + ")";
}

class Frontier : public testing::Test {
 protected:
  Session session;
};

TEST_F(Frontier, EachFormRecoversTheParametersOfItsData) {
  session.Run(kPanel);
  const std::string truncated = Truncated("0.5", "0.6");
  const std::string mean_of_z = Truncated("0.2+0.5*z", "0.6");
  const std::string scaled = "Exp(0.4*z)*" + Truncated("0.3", "0.6");
  const std::string varying = Truncated("0.2+0.5*z", "0.6*Exp(0.3*w)");
  const double log_root = 0.5 * std::log(0.09);
  const std::vector<RecoveryCase> cases = {
      {"half normal",
       "CREATE;y=xb+v-Abs(Rnn(0,0.7))$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Par$",
       {1, 0.5, 0.3, 0.7 / 0.3, std::sqrt(0.58)}},
      {"half normal cost",
       "CREATE;y=xb+v+Abs(Rnn(0,0.7))$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Cost;Par$",
       {1, 0.5, 0.3, 0.7 / 0.3, std::sqrt(0.58)}},
      {"truncated",
       ("CREATE;y=xb+v-" + truncated + "$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Model=T;Par$"),
       {1, 0.5, 0.3, 0.5, 2, std::sqrt(0.45)}},
      {"exponential cost",
       "CREATE;y=xb+v+Rne(0.5)$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Model=E;Cost;Par$",
       {1, 0.5, 0.3, 2, 0.3}},
      {"gamma",
       "CREATE;y=xb+v-Rni(2,0.25)$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Model=G;Halton;Pts=300;Par$",
       {1, 0.5, 0.3, 4, 2, 0.3}},
      {"heteroscedastic",
       "CREATE;y=xb+v-Abs(Rnn(0,1))*Exp(0.5*(-0.5+0.8*z))$\n"
       "FRONTIER;Lhs=y;Rhs=one,x1,x2;Het;Hfu=z$",
       {1, 0.5, 0.3, 2 * log_root, -0.5, 0.8}},
      {"heteroscedastic truncated",
       ("CREATE;y=xb+v-" + varying + "$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Model=T;Rh2=z;Hfu=w;Par$"),
       {1, 0.5, 0.3, 0.5, 0.2, std::log(0.6), log_root, 0.3}},
      {"scaling",
       ("CREATE;y=xb+v-" + scaled + "$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Model=SC;Rh2=z;Hfu=z;Par$"),
       {1, 0.5, 0.3, 0.3, 0.4, 0.6, 0.3}},
      {"mean of u",
       ("CREATE;y=xb+v-" + mean_of_z + "$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Model=BC95;Rh2=z;Par$"),
       {1, 0.5, 0.3, 0.5, 0.2, 0.8, 0.45}},
      {"Rayleigh",
       "CREATE;y=xb+v-0.6*Sqr(-2*Log(Rnu(0,1)))$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Model=R;Par$",
       {1, 0.5, 0.3, std::log(0.3), std::log(0.6)}},
      {"panel half normal",
       "CREATE;y=xb+v-uf$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Par$",
       {1, 0.5, 0.3, 0.7 / 0.3, 0.7}},
      {"Rayleigh panel",
       "CREATE;if(t=1)ur=0.6*Sqr(-2*Log(Rnu(0,1)))$\nCREATE;if(t>1)ur=ur[-1]$\n"
       "CREATE;y=xb+v-ur$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Model=R;Par$",
       {1, 0.5, 0.3, std::log(0.3), std::log(0.6)}},
      {"Rayleigh panel cost",
       "CREATE;y=xb+v+ur$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Model=R;Cost;Par$",
       {1, 0.5, 0.3, std::log(0.3), std::log(0.6)}},
      {"heteroscedastic Rayleigh panel",
       "CREATE;if(t=1)wf=w;if(t=1)zf=z$\nCREATE;if(t>1)wf=wf[-1];if(t>1)zf=zf[-1]$\n"
       "CREATE;y=xb+v*Exp(0.4*wf)-ur*Exp(-0.5*zf)$\n"
       "FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Model=R;Het;Hfv=wf;Hfu=zf;Par$",
       {1, 0.5, 0.3, std::log(0.3), std::log(0.6), 0.4, -0.5}},
      {"time-varying panel",
       "CREATE;y=xb+v-uf*Exp(-0.1*(t-6))$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Model=B;Par$",
       {1, 0.5, 0.3, 0.7 / 0.3, 0.7, 0.1}},
      {"time-varying panel with a common alpha",
       "CREATE;w1=t-6;y=xb+v-uf*Exp(-0.1*(w1+0.5*z))$\n"
       "FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Model=B;Hfu=w1,z;Alpha;Par$",
       {1, 0.5, 0.3, 0.7 / 0.3, 0.7, -0.1, 0.5}},
      {"exponential panel cost",
       "CREATE;y=xb+v+ef$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Model=E;Cost;Par$",
       {1, 0.5, 0.3, 2, 0.3}},
      {"moments with fixed effects",
       "CREATE;y=a+0.5*x1+0.3*x2+v-Abs(Rnn(0,0.6))$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;FEM;MoM$",
       {0.5, 0.3, 0.6, 2}},
      {"pairwise differences", "FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;PDE$", {0.5, 0.3, 0.3, 0.6}},
  };
  // Of some 90 estimates, about one in twenty lies beyond two standard errors by chance; beyond
  // three, one is a fault.
  for (const RecoveryCase& tested : cases) {
    SCOPED_TRACE(tested.name);
    session.Run(tested.commands);
    const Vector b = session.Estimates();
    const Vector se = session.StandardErrors();
    ASSERT_EQ(b.size(), tested.truth.size());
    for (size_t j = 0; j < b.size(); ++j) {
      EXPECT_NEAR(b[j], tested.truth[j], 3 * se[j]) << "parameter " << j + 1;
    }
  }
}

// Without ;Par, B leaves out the compound error's parameters, and with variance functions it keeps
// them all, as the table shows them.
TEST_F(Frontier, KeepsInBTheBlocksOfItsForm) {
  session.Run(kPanel);
  session.Run("CREATE;y=xb+v-Abs(Rnn(0,0.7))$");
  const std::vector<std::pair<std::string, size_t>> cases = {
      {"FRONTIER;Lhs=y;Rhs=one,x1,x2$", 3},
      {"FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=T;Rh2=z$", 5},
      {"FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=T;Rh2=z;Hfu=w,z;Hfv=x1$", 10},
      {"CREATE;y=xb+v-Rni(2,0.25)$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Model=G;Halton;Pts=50$", 4},
      {"CREATE;y=xb+v+ef$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Model=E;Cost$", 3},
      {"FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Model=E;Cost;Hfu=z,w$", 7},
  };
  for (const auto& [command, size] : cases) {
    SCOPED_TRACE(command);
    session.Run(command);
    EXPECT_EQ(session.Estimates().size(), size);
  }
}

// The figures are those of maxLik on the same data and log-likelihoods.
TEST_F(Frontier, AgreesWithTheSameLikelihoodsMaximisedInR) {
  session.Run("IMPORT;File=\"cases/limited/frontier.csv\"$\nSAMPLE;1-500$");
  session.Run("FRONTIER;Lhs=output;Rhs=one,x1,x2;Par$");
  EXPECT_NEAR(session.Scalar("LOGL"), -384.970741885, 1e-6);
  EXPECT_THAT(session.Estimates(),
              Pointwise(DoubleNear(1e-6), {1.060964347319, 0.480783125265, 0.300938524125,
                                           2.374886174089, 0.791712483836}));
  EXPECT_THAT(session.StandardErrors(),
              Pointwise(DoubleNear(1e-5), {0.0434909438188, 0.0216416844918, 0.0217632685596,
                                           0.3793818036112, 0.0404773761851}));
  session.Run("FRONTIER;Lhs=cost;Rhs=one,x1,x2;Model=E;Cost;Par$");
  EXPECT_NEAR(session.Scalar("LOGL"), -426.732237933, 1e-6);
  EXPECT_THAT(session.Estimates(),
              Pointwise(DoubleNear(1e-6), {0.981730461527, 0.481106361970, 0.297873030447,
                                           1.758519471985, 0.293795263851}));
  EXPECT_NEAR(session.Scalar("SIGMAU"), 1 / 1.758519471985, 1e-6);
}

// E[u|e] is the mean of u given e, which is normal truncated at 0 for most forms; the bounds are
// its quantiles.
TEST_F(Frontier, InefficienciesAreTheMeansOfUGivenTheResiduals) {
  session.Run("IMPORT;File=\"cases/limited/frontier.csv\"$\nSAMPLE;1-500$");
  session.Run(R"(FRONTIER;Lhs=output;Rhs=one,x1,x2;Eff=u;Res=e;CI(95)=lo,hi$
                 CALC;hl=LMDA;hs=SIGMAU*Sqr(1+hl*hl)/hl$
                 CREATE;za=-hl*e/hs;ss=hs*hl/(1+hl*hl);check=ss*(N01(za)/Phi(za)+za)$
                 CREATE;low=ss*(za-Inp(0.975*Phi(za)));high=ss*(za-Inp(0.025*Phi(za)))$)");
  EXPECT_THAT(session.Variable("U"), Pointwise(DoubleNear(1e-9), session.Variable("CHECK")));
  EXPECT_THAT(session.Variable("LO"), Pointwise(DoubleNear(1e-9), session.Variable("LOW")));
  EXPECT_THAT(session.Variable("HI"), Pointwise(DoubleNear(1e-9), session.Variable("HIGH")));

  // With a variance function of v the exponential form scales by each row's sv(i).
  session.Run(R"(FRONTIER;Lhs=cost;Rhs=one,x1,x2;Model=E;Cost;Het;Hfv=z;Eff=u;Res=e;Par$
                 CALC;th=B(4);hv=B(5);hg=B(6)$
                 CREATE;si=hv*Exp(hg*z);q=-(-e+th*si*si)/si;check=si*(q+N01(q)/Phi(q))$)");
  EXPECT_THAT(session.Variable("U"), Pointwise(DoubleNear(1e-9), session.Variable("CHECK")));

  // The truncated form's bounds are those of its own conditional distribution.
  session.Run(R"(FRONTIER;Lhs=output;Rhs=one,x1,x2;Model=T;Techeff=te;CI(95)=lo,hi;Res=e;Par$
                 CALC;hm=B(4);hl=B(5);hs=B(6);hu=hl*hs/Sqr(1+hl*hl);hv=hu/hl$
                 CREATE;ms=(hm*hv*hv-hu*hu*e)/(hs*hs);ss=hu*hv/hs;za=ms/ss$
                 CREATE;check=Exp(-(ms+ss*N01(za)/Phi(za)))$
                 CREATE;high=Exp(-ss*(za-Inp(0.975*Phi(za))))$)");
  EXPECT_THAT(session.Variable("TE"), Pointwise(DoubleNear(1e-9), session.Variable("CHECK")));
  EXPECT_THAT(session.Variable("HI"), Pointwise(DoubleNear(1e-9), session.Variable("HIGH")));
}

// A firm's inefficiency is that of its mean residual: with exponential u, normal with mean
// -(S e + theta sv^2 / T) and standard deviation sv / sqrt(T), truncated at 0; the same for every
// period.
// With ;Alpha the search starts from WHEAT, whose lambda and sigma become gamma and sigma^2: a
// sigma of 0 cannot start it, and one near the optimum leads to the same fit as the pooled start.
TEST_F(Frontier, CommonAlphaStartsFromWheat) {
  session.Run(kPanel);
  const std::string command =
      "CREATE;w1=t-6;y=xb+v-uf*Exp(-0.1*(w1+0.5*z))$\n"
      "FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Model=B;Hfu=w1,z;Alpha;Par$";
  session.Run(command);
  const Vector pooled_start = session.Estimates();
  EXPECT_THAT(session.Errors("MATRIX;Wheat=[1,0.5,0.3,2,0,-0.1,0.5]$\n" + command),
              ElementsAre(802));
  session.Run("MATRIX;Wheat=[1,0.5,0.3,2.3,0.76,-0.1,0.5]$\n" + command);
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-4), pooled_start));
  EXPECT_THAT(session.Errors("FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Model=B;Hfu=w1;Alpha$"),
              ElementsAre(665));
}

// Residuals of the wrong skewness leave the pooled exponential form without a covariance, and the
// panel form is fitted from the moments of least squares instead.
TEST_F(Frontier, PanelExponentialGoesOnWithoutItsPooledFit) {
  session.Run(kPanel);
  EXPECT_THAT(session.Errors("CREATE;y=xb+v+ef$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Model=E;Par$"),
              ElementsAre(143));
  EXPECT_THAT(session.output(), HasSubstr("Basic SF model was inestimable. Trying panel model."));
  EXPECT_THAT(session.output(), HasSubstr("Frontier model estimated with PANEL data."));
  EXPECT_EQ(session.Estimates().size(), 5u);
  EXPECT_GT(session.Scalar("THETA"), 0);
}

// The random effects and random parameters forms are not built, and say so in place of fitting
// another model.
// Firms of one period make the panel Rayleigh frontier the cross-section one; with more periods,
// each firm's inefficiency is one.
TEST_F(Frontier, RayleighPanelOfOnePeriodIsTheCrossSection) {
  session.Run(kPanel);
  session.Run("CREATE;y=xb+v-0.6*Sqr(-2*Log(Rnu(0,1)));one_pd=1$");
  for (const char* lists : {"", ";Het;Hfv=w;Hfu=z"}) {
    SCOPED_TRACE(lists);
    const std::string command = std::string("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=R;Par") + lists;
    session.Run(command + ";Eff=u1$");
    const Vector b = session.Estimates();
    const double log_l = session.Scalar("LOGL");
    session.Run(command + ";Pds=one_pd;Eff=u2$");
    EXPECT_THAT(session.output(), HasSubstr("Estimation based on    3000 individuals"));
    EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-6), b));
    EXPECT_NEAR(session.Scalar("LOGL"), log_l, 1e-6);
    session.Run("CREATE;gap_i=Abs(u1-u2)$\nCALC;gap=Max(gap_i)$");
    EXPECT_LT(session.Scalar("GAP"), 1e-6);
  }
  session.Run(
      "CREATE;if(t=1)ur=0.6*Sqr(-2*Log(Rnu(0,1)))$\nCREATE;if(t>1)ur=ur[-1];y=xb+v-ur$\n"
      "FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Model=R;Het;Hfv=w;Eff=u$\n"
      "CREATE;step=0;if(t>1)step=Abs(u-u[-1])$\nCALC;gap=Max(step)$");
  EXPECT_THAT(session.output(), HasSubstr("Sample average of StdDev[v]="));
  EXPECT_THAT(session.output(), HasSubstr("Estimation based on     500 individuals"));
  EXPECT_EQ(session.Scalar("GAP"), 0);
}

// A firm of the panel Rayleigh frontier carries the weight of its last period; its other periods'
// weights count for nothing.
TEST_F(Frontier, RayleighPanelFirmTakesTheWeightOfItsLastPeriod) {
  session.Run(kPanel);
  session.Run(
      "CREATE;if(t=1)ur=0.6*Sqr(-2*Log(Rnu(0,1)));if(t=1)wf=0.2+2*Rnu(0,1)$\n"
      "CREATE;if(t>1)ur=ur[-1];if(t>1)wf=wf[-1];y=xb+v-ur;wl=Rnu(0,1);if(t=6)wl=wf$\n"
      "FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Model=R;Par$");
  const Vector unweighted = session.Estimates();
  session.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Model=R;Par;Wts=wf$");
  const Vector by_firm = session.Estimates();
  session.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Model=R;Par;Wts=wl$");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-5), by_firm));
  double largest_shift = 0;
  for (size_t j = 0; j < by_firm.size(); ++j) {
    largest_shift = std::max(largest_shift, std::abs(by_firm[j] - unweighted[j]));
  }
  EXPECT_GT(largest_shift, 1e-3);
}

// The true random effects frontier: y = x'b + 0.5 a(i) + v - u(i,t), a fresh half normal u in each
// period, fitted after the pooled frontier that starts it.
constexpr const char* kRandomEffects =
    "CREATE;y=xb+0.5*a+v-Abs(Rnn(0,0.7))$\n"
    "FRONTIER;Lhs=y;Rhs=one,x1,x2$\n";

TEST_F(Frontier, TrueRandomEffectsRecoverTheirParameters) {
  session.Run(kPanel);
  session.Run(kRandomEffects);
  const std::string output =
      session.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;REM;Pts=200;Halton;Techeff=te;Eff=ue$");
  EXPECT_THAT(output, HasSubstr("Random Coefficients  Frontier Model"));
  EXPECT_THAT(output, HasSubstr("True Random Effects Stochastic Frontier"));
  EXPECT_THAT(output, HasSubstr("Standard deviation of true random effect in frontier"));
  EXPECT_THAT(output, HasSubstr("Sigma(uit) (1 sided)   ="));
  // The pooled frontier that starts it stands at the earlier fit's estimates: no word of that.
  EXPECT_THAT(output, testing::Not(HasSubstr("Convergence in initial iterations")));
  // x1, x2, the mean and the spread of the constant, sigma and lambda.
  const Vector truth{0.5, 0.3, 1, 0.5, std::hypot(0.7, 0.3), 0.7 / 0.3};
  const Vector b = session.Estimates();
  const Vector se = session.StandardErrors();
  ASSERT_EQ(b.size(), truth.size());
  for (size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(b[k], truth[k], 3.5 * se[k]) << k;
  EXPECT_NEAR(session.Scalar("LMDA"), b[5], 1e-12);
  EXPECT_NEAR(session.Scalar("SIGMAU"), b[4] * b[5] / std::sqrt(1 + b[5] * b[5]), 1e-9);
  const double log_l = session.Scalar("LOGL");
  // ;TRE is the same model.
  session.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;TRE;Pts=200$");
  EXPECT_NEAR(session.Scalar("LOGL"), log_l, 1e-6);
  // Each efficiency is that of its inefficiency, and the inefficiencies follow the truth.
  session.Run("CREATE;gap_i=Abs(te-Exp(-ue))$\nCALC;gap=Max(gap_i);meanu=Xbr(ue)$");
  EXPECT_LT(session.Scalar("GAP"), 1e-12);
  EXPECT_NEAR(session.Scalar("MEANU"), 0.7 * std::sqrt(2 / std::numbers::pi), 0.05);
}

// The simulated likelihood approaches the integral over the firm's effect: at these parameters R's
// integrate() of the product of the firm's half normal densities over a normal a(i) gives
// -2610.30728 on the same data, written to eight digits.
TEST_F(Frontier, TrueRandomEffectsLikelihoodIsTheIntegralOverTheEffect) {
  session.Run(kPanel);
  session.Run(kRandomEffects);
  session.Run(
      "FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;REM;Pts=5000;Start=0.5,0.3,1,0.5,0.76,2.3;"
      "Maxit=0$");
  EXPECT_NEAR(session.Scalar("LOGL"), -2610.30728, 0.01);
}

// The exponential and the Rayleigh frontier with lists in the variances of u and v, and a random
// constant: at these parameters a Gauss-Hermite rule of 48 points over the firm's constant gives
// -1975.93567 and -1697.99272 on the same data.
TEST_F(Frontier, RandomConstantOfTheFormsWithVarianceListsIsTheIntegralOverIt) {
  session.Run(R"(CALC;Ran(2024)$
                 SAMPLE;1-2000$
                 CREATE;id=Trn(5,0);x=Rnn(0,1);w=Rnn(0,1);c=Rnn(0,.4);If(id=id[-1])c=c[-1]$
                 CREATE;u=-Log(Rnu(0,1))/(2*Exp(.5*w));v=.3*Rnn(0,1);y=1+c+.5*x+v-u$
                 CREATE;ur=Sqr(-2*Log(Rnu(0,1)))*.5*Exp(.4*w);yr=1+c+.5*x+.3*Exp(-.3*w)*Rnn(0,1)-ur$
                 FRONTIER;Lhs=y;Rhs=one,x;Model=E;Hfu=w;Hfv=w$)");
  const std::string exponential = session.Run(
      "FRONTIER;Lhs=y;Rhs=one,x;Model=E;Hfu=w;Hfv=w;RPM;Fcn=one(n);Pds=5;Halton;Pts=2000;Maxit=0;"
      "Start=.5,1,.4,.6,.3,.5,-.1$");
  EXPECT_NEAR(session.Scalar("LOGL"), -1975.93567, 0.01);
  EXPECT_THAT(exponential, HasSubstr("Random Coefficients  FrntrHet Model"));
  EXPECT_THAT(exponential, HasSubstr("Parameters in ln theta (one sided u)"));
  session.Run(
      "FRONTIER;Lhs=yr;Rhs=one,x;Model=R$\n"
      "FRONTIER;Lhs=yr;Rhs=one,x;Model=R;Hfu=w;Hfv=w;RPM;Fcn=one(n);Pds=5;Halton;Pts=2000;"
      "Maxit=0;Start=.5,1,.4,.5,.3,-.3,.4$");
  EXPECT_NEAR(session.Scalar("LOGL"), -1697.99272, 0.03);
  // Fitted, they find the spread of the constant and the slopes of w in ln theta and ln su.
  const std::pair<const char*, Vector> fits[] = {
      {"FRONTIER;Lhs=y;Rhs=one,x;Model=E;Hfu=w$\n"
       "FRONTIER;Lhs=y;Rhs=one,x;Model=E;Hfu=w;RPM;Fcn=one(n);Pds=5;Halton;Pts=50;Eff=ue$",
       {0.5, 1, 0.4, 0.6, 0.3, 0.5}},
      {"FRONTIER;Lhs=yr;Rhs=one,x;Model=R$\n"
       "FRONTIER;Lhs=yr;Rhs=one,x;Model=R;Hfu=w;Hfv=w;RPM;Fcn=one(n);Pds=5;Halton;Pts=50$",
       {0.5, 1, 0.4, 0.5, 0.3, -0.3, 0.4}},
  };
  for (const auto& [commands, truth] : fits) {
    SCOPED_TRACE(commands);
    session.Run(commands);
    const Vector b = session.Estimates();
    const Vector se = session.StandardErrors();
    ASSERT_EQ(b.size(), truth.size());
    for (size_t j = 0; j < b.size(); ++j) EXPECT_NEAR(b[j], truth[j], 4 * se[j]) << j;
  }
}

// With no random parameter free, the mixture is the pooled frontier, for each form, ;Hfv of v and
// ;Hfu of u as without ;RPM; ;Start takes the variance parameters as the table shows them.
TEST_F(Frontier, RandomParametersHeldAtZeroAreThePooledFrontier) {
  session.Run(kPanel);
  session.Run("CREATE;y=xb+0.5*a+v-Abs(Rnn(0,0.7))$");
  for (const char* form :
       {"", ";Model=E", ";Model=R", ";Rh2=z;Par", ";Het;Hfu=z", ";Rh2=w;Hfu=z", ";Het;Hfv=w;Hfu=z",
        ";Rh2=w;Hfv=z", ";Model=E;Het;Hfu=z;Hfv=w", ";Model=R;Het;Hfu=z;Hfv=w"}) {
    SCOPED_TRACE(form);
    const std::string pooled = std::string("FRONTIER;Lhs=y;Rhs=one,x1,x2") + form;
    session.Run(pooled + "$");
    const double log_l = session.Scalar("LOGL");
    session.Run(pooled + ";Panel;RPM;Fcn=x1(c);Pts=20$");
    EXPECT_NEAR(session.Scalar("LOGL"), log_l, 1e-6);
    session.Run(pooled + "$\n" + pooled + ";Panel;RPM;Fcn=one(n);Pts=50;Halton$");
    const double mixed = session.Scalar("LOGL");
    EXPECT_GT(mixed, log_l - 1e-6);
    session.Run("MATRIX;b0=B$\n" + pooled + "$\n" + pooled +
                ";Panel;RPM;Fcn=one(n);Pts=50;Halton;Start=b0;Maxit=0$");
    EXPECT_NEAR(session.Scalar("LOGL"), mixed, 1e-6);
  }
}

// y = x'b + 0.5 a(i) + v - u, su = 0.7 exp(0.3 z): with a random constant, both heteroscedastic
// forms find the spread of the constant, sv and the slope of z in the variance of u, the half
// normal in ln su^2 and the truncated form in ln su; their box averages the variances.
TEST_F(Frontier, RandomParametersOfTheHeteroscedasticForms) {
  session.Run(kPanel);
  session.Run("CREATE;y=xb+0.5*a+v-Abs(Rnn(0,0.7))*Exp(0.3*z)$");
  struct Case {
    const char* form;
    const char* title;
    // the places in B of the spread of the constant, of ln sv^2 or ln sv, and of the slope of z
    size_t spread, sv, slope;
    double sv_power, slope_truth;
  };
  const Case cases[] = {
      {";Het;Hfu=z", "Stochastic frontier-heteroscedastic u(i)", 3, 4, 6, 2, 0.6},
      {";Rh2=w;Hfu=z", "Stochastic frontier, truncation/hetero.", 3, 7, 8, 1, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    const std::string pooled = std::string("FRONTIER;Lhs=y;Rhs=one,x1,x2") + c.form;
    const std::string output =
        session.Run(pooled + "$\n" + pooled + ";Panel;RPM;Fcn=one(n);Pts=50;Halton;Eff=ue$");
    EXPECT_THAT(output, HasSubstr("Random Coefficients  FrntrHet Model"));
    EXPECT_THAT(output, HasSubstr(c.title));
    EXPECT_THAT(output, HasSubstr("Variances averaged over observations"));
    const Vector b = session.Estimates();
    const Vector se = session.StandardErrors();
    EXPECT_NEAR(b[c.spread], 0.5, 4 * se[c.spread]);
    EXPECT_NEAR(b[c.sv], c.sv_power * std::log(0.3), 4 * se[c.sv]);
    EXPECT_NEAR(b[c.slope], c.slope_truth, 4 * se[c.slope]);
    EXPECT_NEAR(session.Scalar("SIGMAV"), std::exp(b[c.sv] / c.sv_power), 1e-9);
    EXPECT_NEAR(session.Scalar("LMDA"), session.Scalar("SIGMAU") / session.Scalar("SIGMAV"), 1e-12);
    session.Run("CALC;meanu=Xbr(ue)$");
    EXPECT_NEAR(session.Scalar("MEANU"), 0.7 * std::exp(0.045) * std::sqrt(2 / std::numbers::pi),
                0.06);
  }
}

// PARTIALS after the random parameters predicts with the frontier at the means of the
// coefficients: E[y] = x'b - S E[u], whose derivative in a variable of the index alone is its
// mean coefficient, and in z of the heteroscedastic half normal adds -sqrt(2 / pi) d_z su(z) / 2.
TEST_F(Frontier, RandomParametersKeepTheFrontierForPartialEffects) {
  session.Run(kPanel);
  session.Run("CREATE;y=xb+0.5*a+v-Abs(Rnn(0,0.7))*Exp(0.3*z)$");
  const auto effect = [&] {
    const std::string& out = session.output();
    const size_t at = out.rfind("APE. Function ");
    EXPECT_NE(at, std::string::npos);
    double value = 0;
    std::sscanf(out.c_str() + at + 14, "%lf", &value);
    return value;
  };
  session.Run(
      "FRONTIER;Lhs=y;Rhs=one,x1,x2$\n"
      "FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;RPM;Fcn=one(n),x1(n);Pts=20;Halton$");
  // x2, the means of the constant and of x1, their spreads, sigma and lambda.
  ASSERT_EQ(session.Estimates().size(), 7);
  const double mean_of_x1 = session.Estimates()[2];
  session.Run("PARTIALS;Effects:x1$");
  EXPECT_NEAR(effect(), mean_of_x1, 1e-5);

  session.Run(
      "FRONTIER;Lhs=y;Rhs=one,x1,x2,z;Het;Hfu=z$\n"
      "FRONTIER;Lhs=y;Rhs=one,x1,x2,z;Het;Hfu=z;Panel;RPM;Fcn=one(n);Pts=20;Halton$");
  // x1, x2, z, the constant's mean and spread, g of ln sv^2, d of ln su^2.
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 8);
  const Vector z = session.Variable("Z");
  double expected = 0;
  for (const double value : z) {
    const double su = std::exp((b[6] + b[7] * value) / 2);
    expected += (b[2] - std::sqrt(2 / std::numbers::pi) * b[7] * su / 2) / z.size();
  }
  session.Run("PARTIALS;Effects:z$");
  EXPECT_NEAR(effect(), expected, 1e-5);
}

// ;Rst holds a variance parameter as the table shows it, whichever place it has in the likelihood:
// Sigma of the half normal, Sigma(v) of the Rayleigh, Theta*sv of the exponential.
TEST_F(Frontier, RandomParametersHoldTheReportedVarianceParameters) {
  session.Run(kPanel);
  session.Run(kRandomEffects);
  const std::tuple<const char*, const char*, size_t, double> cases[] = {
      {"", "b1,b2,b3,b4,0.75,b6", 4, 0.75},
      {";Model=R", "b1,b2,b3,b4,b5,0.3", 5, 0.3},
      {";Model=E", "b1,b2,b3,b4,0.5,b6", 4, 0.5}};
  for (const auto& [form, rule, held, value] : cases) {
    SCOPED_TRACE(form);
    const std::string pooled = std::string("FRONTIER;Lhs=y;Rhs=one,x1,x2") + form;
    session.Run(pooled + "$\n" + pooled + ";Panel;REM;Pts=20;Rst=" + rule + "$");
    const Vector b = session.Estimates();
    ASSERT_EQ(b.size(), 6);
    EXPECT_EQ(b[held], value);
    EXPECT_EQ(session.StandardErrors()[held], 0);
    EXPECT_GT(session.StandardErrors()[9 - held], 0);
  }
}

TEST_F(Frontier, RandomParametersListTheFirmsInefficiencies) {
  session.Run(kPanel);
  session.Run("CREATE;y=xb+0.5*a+v+Abs(Rnn(0,0.7))$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Cost$");
  const std::string output = session.Run(
      "FRONTIER;Lhs=y;Rhs=one,x1,x2;Cost;Panel;RPM;Fcn=one(n),x1(n);Pts=20;List;Keep=yf;Res=rs$");
  EXPECT_THAT(output, HasSubstr("Stochastic frontier (half normal model)"));
  EXPECT_THAT(output, HasSubstr("Obs.  Periods Estimated inefficiencies, E[u|v -/+ u]"));
  EXPECT_THAT(output, HasSubstr("\n   1  |01-06|0."));
  EXPECT_THAT(output, HasSubstr("\n 500  |01-06|0."));
  EXPECT_THAT(output, HasSubstr("\n" + std::string(12 + 6 * 7, '-') + "\n"));
  // The frontier and its residual at the firm's coefficients add up to y.
  session.Run("CREATE;gap_i=Abs(yf+rs-y)$\nCALC;gap=Max(gap_i);spread=Sdv(rs)$");
  EXPECT_LT(session.Scalar("GAP"), 1e-12);
  EXPECT_GT(session.Scalar("SPREAD"), 0.3);
}

// The closed skew normal frontier: y = x'b + f(i) - a(i) + v - u(i,t), f(i) normal with sd 0.4 and
// a(i) half normal with 0.5 for each of 500 firms of 6 periods, u half normal with 0.6.
constexpr const char* kClosedSkewNormal = R"(CALC;Ran(20261230)$
SAMPLE;1-3000$
CREATE;t=Trn(-6,0);firm=Trn(6,0);x1=Rnn(0,1);x2=Rnn(0,1);v=Rnn(0,0.3);u=Abs(Rnn(0,0.6))$
CREATE;if(t=1)f=Rnn(0,0.4);if(t=1)a=Abs(Rnn(0,0.5))$
CREATE;if(t>1)f=f[-1];if(t>1)a=a[-1]$
CREATE;y=1+0.5*x1+0.3*x2+f-a+v-u;sr=Exp(-u);lr=Exp(-a)$
SETPANEL;Group=firm;Pds=ti$
FRONTIER;Lhs=y;Rhs=one,x1,x2$)";

TEST_F(Frontier, ClosedSkewNormalSplitsLongAndShortRunEfficiency) {
  session.Run(kClosedSkewNormal);
  const std::string output =
      session.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;CSN;Pts=100;List;Keep$");
  EXPECT_THAT(output, HasSubstr("Closed Skew Normal(LR/SR)Frontier Model"));
  EXPECT_THAT(output, HasSubstr("--------- Long Run Time Fixed ---------"));
  EXPECT_THAT(output, HasSubstr("Theta_ai = std. dev. of time fixed one sided a(i)"));
  EXPECT_THAT(output, HasSubstr("Estimated efficiencies: E[exp(-u1(i))|e] and E[exp(-u2(i,t))|e]"));
  EXPECT_THAT(output, HasSubstr("\n 500  01-06  0."));
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 7);
  EXPECT_NEAR(session.Scalar("THETA_FI"), std::abs(b[3]), 1e-12);
  EXPECT_NEAR(session.Scalar("THETA_AI"), std::abs(b[6]), 1e-12);
  // Each firm's long-run efficiency stands on all its rows; both follow the truth.
  session.Run(
      "CALC;low=Min(eff_sr);high=Max(eff_sr);rs=Cor(eff_sr,sr);rl=Cor(eff_lr,lr)$\n"
      "CREATE;step_i=0;if(t>1)step_i=Abs(eff_lr-eff_lr[-1])$\nCALC;step=Max(step_i)$");
  EXPECT_GT(session.Scalar("LOW"), 0);
  EXPECT_LT(session.Scalar("HIGH"), 1);
  EXPECT_GT(session.Scalar("RS"), 0.6);
  EXPECT_GT(session.Scalar("RL"), 0.4);
  EXPECT_EQ(session.Scalar("STEP"), 0);
}

// At these parameters the log-likelihood, integrated over f(i) and a(i) on a grid in R, is
// -2441.20444 on the same data, written to eight digits. Two dimensions of draws leave the
// simulation about half a unit off at 5000 draws; halving theta_a would move it by 33.
TEST_F(Frontier, ClosedSkewNormalLikelihoodIsTheIntegralOverBothEffects) {
  session.Run(kClosedSkewNormal);
  session.Run(
      "FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;CSN;Pts=5000;Start=0.5,0.3,1,0.4,0.66,2,0.5;"
      "Maxit=0$");
  EXPECT_NEAR(session.Scalar("LOGL"), -2441.20444, 1.0);
}

// The closed skew normal's data with a slope of x1 that varies over the firms with sd 0.3.
constexpr const char* kClosedSkewNormalWithSlope = R"(CALC;Ran(20261230)$
SAMPLE;1-3000$
CREATE;t=Trn(-6,0);firm=Trn(6,0);x1=Rnn(0,1);x2=Rnn(0,1);v=Rnn(0,0.3);u=Abs(Rnn(0,0.6))$
CREATE;if(t=1)f=Rnn(0,0.4);if(t=1)a=Abs(Rnn(0,0.5));if(t=1)bx=Rnn(0,.3)$
CREATE;if(t>1)f=f[-1];if(t>1)a=a[-1];if(t>1)bx=bx[-1]$
CREATE;y=1+(0.5+bx)*x1+0.3*x2+f-a+v-u$
SETPANEL;Group=firm;Pds=ti$
FRONTIER;Lhs=y;Rhs=one,x1,x2$)";

// Beside its random constant, the closed skew normal takes other random parameters: the slope of
// x1 is found, and the long-run and short-run efficiencies
// are those of the residuals at the means of the coefficients.
TEST_F(Frontier, ClosedSkewNormalTakesOtherRandomParameters) {
  session.Run(kClosedSkewNormalWithSlope);
  const std::string output = session.Run(
      "FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;CSN;RPM;Fcn=one(n),x1(n);Pts=100;Halton;Keep$");
  EXPECT_THAT(output, HasSubstr("Theta( fi) (symmetric) ="));
  EXPECT_THAT(output, HasSubstr("Scale parameters for dists. of random parameters"));
  // x2, the means of one and x1, their spreads, sigma, lambda, theta_a.
  const Vector b = session.Estimates();
  const Vector se = session.StandardErrors();
  ASSERT_EQ(b.size(), 8u);
  EXPECT_NEAR(b[2], 0.5, 4 * se[2]);
  EXPECT_NEAR(b[4], 0.3, 4 * se[4]);
  EXPECT_NEAR(session.Scalar("THETA_FI"), b[3], 1e-12);
  session.Run("CALC;low=Min(eff_sr);high=Max(eff_sr);lowl=Min(eff_lr);highl=Max(eff_lr)$");
  EXPECT_GT(session.Scalar("LOW"), 0);
  EXPECT_LT(session.Scalar("HIGH"), 1);
  EXPECT_GT(session.Scalar("LOWL"), 0);
  EXPECT_LT(session.Scalar("HIGHL"), 1);
  // At these parameters the likelihood integrated over f(i), a(i) and the slope by product rules of
  // 40, 30 and 40 points is -2719.8738 on the same data; three dimensions of draws leave the
  // simulation some tenths off at 5000 draws.
  session.Run(
      "FRONTIER;Lhs=y;Rhs=one,x1,x2$\n"
      "FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;RPM;Fcn=one(s),x1(n);Pts=5000;Halton;Maxit=0;"
      "Start=.3,1,.5,.4,.3,.66,2,.5$");
  EXPECT_NEAR(session.Scalar("LOGL"), -2719.8738, 1.0);
}

TEST_F(Frontier, RandomParametersRefuseWhatTheyCannotFit) {
  session.Run(kPanel);
  session.Run("CREATE;y=xb+v-uf$");
  EXPECT_THAT(session.Errors("FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;REM$"), ElementsAre(682));
  EXPECT_THAT(session.output(), HasSubstr("B vector is too short. Did you fit frontier for B0?"));
  // The truncated form starts from all the parameters of an earlier fit.
  session.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Rh2=z$");
  EXPECT_THAT(session.Errors("FRONTIER;Lhs=y;Rhs=one,x1,x2;Rh2=z;Panel;TRE$"), ElementsAre(682));
  EXPECT_THAT(session.output(), HasSubstr("Expected to find B from previous FRON..;PAR command."));
  session.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2$");
  for (const char* command : {"FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;CSN;Model=E$",
                              "FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;RPM;Fcn=one(s),x1(n);AR1$",
                              // f(i) is the random constant's term
                              "FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;RPM;Fcn=x1(n);CSN$"}) {
    EXPECT_THAT(session.Errors(command), ElementsAre(1140)) << command;
  }
  // The bounds of u are not kept, and the command says so.
  session.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2$");
  EXPECT_THAT(session.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;RPM;Fcn=one(n);Pts=5;CI(95)=a,b$"),
              HasSubstr("Warning 1161: ;CI is not applied to this model."));
}

// ;Pds=6 gives the periods of each firm as ;Panel does, and so the same panel fit.
TEST_F(Frontier, PeriodsAloneMakeAPanel) {
  session.Run(kPanel);
  session.Run("CREATE;y=xb+v-uf$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Par$");
  const Vector with_panel = session.Estimates();
  session.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=6;Par$");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-9), with_panel));
}

TEST_F(Frontier, APanelSaysHowManyFirmsItSkipped) {
  // Every row of firm 2 misses y, and one row of firm 3.
  session.Run(kPanel);
  const std::string output = session.Run(
      "CREATE;y=xb+v-uf;if(firm=2 | (firm=3 & t=1))y=-999$\n"
      "FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel$");
  EXPECT_THAT(output, HasSubstr("Estimation based on     499 individuals"));
  EXPECT_THAT(output, HasSubstr("Missing Data: Skipped       1 individuals."));
  // Those rows are left out, so no warning says that they are used as data.
  EXPECT_THAT(output, Not(HasSubstr("used as data")));
  EXPECT_THAT(session.Run("CREATE;y=xb+v-uf$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Panel$"),
              testing::Not(HasSubstr("Skipped")));
}

// ;Maxit is the panel pass's: with 0 the panel model is evaluated at the pooled estimates, which
// are fitted with their own limit.
TEST_F(Frontier, MaxitLimitsThePanelPassAlone) {
  session.Run(kPanel);
  session.Run("CREATE;y=xb+v-uf$\nFRONTIER;Lhs=y;Rhs=one,x1,x2$");
  const Vector pooled = session.Estimates();
  EXPECT_THAT(session.Errors("FRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Maxit=0$"), testing::IsEmpty());
  EXPECT_THAT(session.output(), HasSubstr("Stochastic frontier based on panel data"));
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-12), pooled));
}

// ;2Step belongs to the model asked for, not to the pooled fit that starts it.
TEST_F(Frontier, PooledStartOfAPanelTakesNoSecondStep) {
  session.Run(kPanel);
  session.Run("CREATE;y=xb+v-uf;d=((z + w) > 0)$\nPROBIT;Lhs=d;Rhs=one,z;Hold$");
  session.Run("FRONTIER;Lhs=y;Rhs=one,x1,z;Panel;2Step=z$");
  EXPECT_THAT(session.output(), testing::Not(HasSubstr("Murphy/Topel")));
}

TEST_F(Frontier, PanelInefficiencyIsThatOfTheFirm) {
  session.Run(kPanel);
  session.Run(
      "CREATE;y=xb+v+ef$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Panel;Model=E;Cost;Par;Eff=u;Res=e$");
  const double theta = session.Estimates()[3];
  const double sv = session.Estimates()[4];
  const Vector e = session.Variable("E");
  const Vector u = session.Variable("U");
  for (size_t first = 0; first < e.size(); first += 6) {
    double mean = 0;
    for (size_t t = 0; t < 6; ++t) mean += e[first + t] / 6;
    const double centre = -(-mean + theta * sv * sv / 6);
    const double spread = sv / std::sqrt(6.0);
    const double z = centre / spread;
    const double expected = spread * (z + std::exp(-z * z / 2) / std::sqrt(2 * std::numbers::pi) /
                                              (0.5 * std::erfc(-z / std::numbers::sqrt2)));
    for (size_t t = 0; t < 6; ++t) ASSERT_NEAR(u[first + t], expected, 1e-9) << first;
  }
}

TEST_F(Frontier, ResidualsOfTheWrongSkewnessWarnAndStillFit) {
  session.Run("IMPORT;File=\"cases/limited/frontier.csv\"$\nSAMPLE;1-500$");
  session.Run("REGRESS;Lhs=cost;Rhs=one,x1,x2$");
  const double least_squares = session.Scalar("LOGL");
  const std::string output = session.Run("FRONTIER;Lhs=cost;Rhs=one,x1,x2$");
  EXPECT_THAT(output, HasSubstr("Warning  315: Stoch. Frontier: OLS residuals have wrong skew."));
  EXPECT_THAT(output, HasSubstr("WARNING! OLS residuals have the wrong skewness for SFM"));
  EXPECT_EQ(session.Scalar("WRNGSKEW"), 1);
  EXPECT_LT(session.Scalar("LMDA"), 0.05);
  // The likelihood is then close to that of least squares.
  EXPECT_NEAR(session.Scalar("LOGL"), least_squares, 1e-3);
  // Another form whose covariance cannot then be computed shows no stand-in standard errors.
  Session other;
  other.Run("SAMPLE;1-500$\nCALC;Ran(9)$\nCREATE;x=Rnn(0,1);y=1+0.5*x+Rnn(0,0.3)+Abs(Rnn(0,0.3))$");
  EXPECT_THAT(other.Errors("FRONTIER;Lhs=y;Rhs=one,x;Model=Exponential$"),
              testing::ElementsAre(143));
  EXPECT_THAT(other.output(), Not(HasSubstr("1000.000")));
}

// The deterministic frontier moves the constant of least squares to the largest residual.
TEST_F(Frontier, CorrectedLeastSquaresBoundsTheData) {
  session.Run("IMPORT;File=\"cases/limited/frontier.csv\"$\nSAMPLE;1-500$");
  session.Run("REGRESS;Lhs=output;Rhs=one,x1,x2;Res=e$\nCALC;b1=B(1);top=Max(e)$");
  const std::string output = session.Run("FRONTIER;Lhs=output;Rhs=one,x1,x2;Model=C;Eff=u$");
  EXPECT_NEAR(session.Estimates()[0], session.Scalar("B1") + session.Scalar("TOP"), 1e-9);
  EXPECT_THAT(output, HasSubstr("Corrected OLS Deterministic Frontier Production Fn"));
  EXPECT_THAT(output, HasSubstr("Deterministic COLS Frontier Function"));
  const Vector u = session.Variable("U");
  EXPECT_NEAR(*std::ranges::min_element(u), 0, 1e-12);
  EXPECT_EQ(session.Scalar("WRNGSKEW"), 0);
}

// A row that misses a value is left out of its firm, not taken as data.
TEST_F(Frontier, MomentsEstimatorLeavesOutARowThatMissesAValue) {
  session.Run(kPanel);
  session.Run("CREATE;y=a+0.5*x1+0.3*x2+v-Abs(Rnn(0,0.6));xm=x1;If(_obsno=3)xm=-999$");
  EXPECT_THAT(session.Errors("FRONTIER;Lhs=y;Rhs=xm,x2;Panel;FEM;MoM$"), testing::IsEmpty());
  const double n = session.Scalar("NREG");
  const Vector b = session.Estimates();
  session.Run("REJECT;_obsno=3$");
  EXPECT_THAT(session.Errors("FRONTIER;Lhs=y;Rhs=x1,x2;Panel;FEM;MoM$"), testing::IsEmpty());
  EXPECT_EQ(session.Scalar("NREG"), n);
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-9), b));
}

// The log-likelihood of the moments estimator is that of the composed error r = e - E[u], and so
// is E[u|e]; the standard errors of su and lambda are those of the delta method from (m2, m3).
TEST_F(Frontier, MomentsEstimatorUsesTheComposedError) {
  session.Run(kPanel);
  session.Run(R"(CREATE;y=a+0.5*x1+0.3*x2+v-Abs(Rnn(0,0.6))$
                 FRONTIER;Lhs=y;Rhs=x1,x2;Panel;FEM;MoM;Keep=e;Eff=u$
                 CALC;hu=SIGMAU;hv=SIGMAV;hl=LMDA;hs=Sqr(hu*hu+hv*hv);hm=Sqr(2/3.14159265358979)*hu$
                 CREATE;r=e-hm;ll=Log(2/hs)+Log(N01(r/hs))+Log(Phi(-hl*r/hs))$
                 CREATE;q=-hl*r/hs;check=hs*hl/(1+hl*hl)*(N01(q)/Phi(q)+q)$
                 CALC;total=Sum(ll)$)");
  EXPECT_NEAR(session.Scalar("LOGL"), session.Scalar("TOTAL"), 1e-8);
  EXPECT_THAT(session.Variable("U"), Pointwise(DoubleNear(1e-9), session.Variable("CHECK")));
  EXPECT_EQ(session.Scalar("TFEMLE"), 2);
  EXPECT_EQ(session.NamedMatrix("ALPHAFE").rows(), 500u);

  // The delta method by differences, from the moments of the within residuals.
  const Vector e = session.Variable("E");
  const double n = static_cast<double>(e.size());
  const double g = 500;
  double s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0;
  for (const double r : e) {
    s2 += r * r, s3 += r * r * r, s4 += std::pow(r, 4), s5 += std::pow(r, 5), s6 += std::pow(r, 6);
  }
  const double m2 = s2 / (n - g);
  const double m3 = 6.0 / 4.0 * s3 / (n - g);
  const double var_m2 = (s4 / n - s2 * s2 / (n * n)) / n;
  const double var_m3 = (s6 / n - s3 * s3 / (n * n)) / n;
  const double cov = (s5 / n - s2 * s3 / (n * n)) / n;
  const auto components = [](double second, double third) {
    const double pi = std::numbers::pi;
    const double su = std::sqrt(pi / 2) * std::cbrt(-2 * third / (4 - pi));
    const double sv = std::sqrt(second - (1 - 2 / pi) * su * su);
    return std::pair{su, su / sv};
  };
  const double h2 = 1e-7 * m2;
  const double h3 = 1e-7 * std::abs(m3);
  const auto [su_2p, l_2p] = components(m2 + h2, m3);
  const auto [su_2m, l_2m] = components(m2 - h2, m3);
  const auto [su_3p, l_3p] = components(m2, m3 + h3);
  const auto [su_3m, l_3m] = components(m2, m3 - h3);
  const double du2 = (su_2p - su_2m) / (2 * h2), du3 = (su_3p - su_3m) / (2 * h3);
  const double dl2 = (l_2p - l_2m) / (2 * h2), dl3 = (l_3p - l_3m) / (2 * h3);
  const Vector se = session.StandardErrors();
  EXPECT_NEAR(se[2], std::sqrt(du2 * du2 * var_m2 + 2 * du2 * du3 * cov + du3 * du3 * var_m3),
              1e-6);
  EXPECT_NEAR(se[3], std::sqrt(dl2 * dl2 * var_m2 + 2 * dl2 * dl3 * cov + dl3 * dl3 * var_m3),
              1e-6);
}

// In a panel the first period selects the firm, and each period is a frontier observation with its
// own inefficiency; its noise is correlated with the firm's probit error.
TEST_F(Frontier, PanelSelectionFrontierSelectsFirmsByTheirFirstPeriod) {
  session.Run(R"(CALC;Ran(4242)$
                 SAMPLE;1-4000$
                 CREATE;t=Trn(-5,0);firm=Trn(5,0);x1=Rnn(0,1);x2=Rnn(0,1);e2=Rnn(0,1);zf=Rnn(0,1);wf=Rnn(0,1)$
                 CREATE;if(t=1)z=zf;if(t=1)w=wf;if(t>1)z=z[-1];if(t>1)w=w[-1]$
                 CREATE;d=0;v=0.3*(0.6*w+0.8*e2);if(0.3+0.8*z+w>0)d=1$
                 CREATE;y=1+0.5*x1+0.3*x2+v-Abs(Rnn(0,0.7))$
                 SETPANEL;Group=firm;Pds=ti$
                 REJECT;t>1$
                 PROBIT;Lhs=d;Rhs=one,z;Hold$
                 SAMPLE;1-4000$)");
  const std::string command = "FRONTIER;Lhs=y;Rhs=one,x1,x2;Selection;Panel;Eff=u;Halton;Pts=200$";
  const std::string output = session.Run(command);
  const Vector truth = {1, 0.5, 0.3, 0.7, 0.3, 0.6};
  const Vector b = session.Estimates();
  const Vector se = session.StandardErrors();
  ASSERT_EQ(b.size(), truth.size());
  for (size_t j = 0; j < b.size(); ++j) EXPECT_NEAR(b[j], truth[j], 3 * se[j]) << j + 1;
  EXPECT_THAT(output, HasSubstr("Panel data model fit with    800 groups"));
  EXPECT_THAT(output, HasSubstr("Selection based on first pd of D"));
  EXPECT_THAT(output, HasSubstr("Selected sample is  484 of   800 groups"));
  // Those not selected seldom have a y: the firms are still counted, and the fit is the same.
  const std::string without_y = session.Run(
      "CREATE;ym=y;if(d=0)ym=-999$\n"
      "FRONTIER;Lhs=ym;Rhs=one,x1,x2;Selection;Panel;Halton;Pts=200$");
  EXPECT_THAT(without_y, HasSubstr("Panel data model fit with    800 groups"));
  EXPECT_THAT(without_y, HasSubstr("Selected sample is  484 of   800 groups"));
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-12), b));
  session.Run(command);
  const Vector u = session.Variable("U"), d = session.Variable("D");
  for (size_t i = 0; i < u.size(); ++i) EXPECT_EQ(u[i] == -999, d[i] == 0) << i;
  // The indicator of the later periods plays no part.
  session.Run("CREATE;if(t>1)d=1-d$\n" + command);
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-12), b));
}

// ;MLE integrates u out in closed form: its log-likelihood and E[u|e,d] agree with the integrals
// over u done by Simpson's rule, f(e, d = 1) = int phi((e + u)/sv)/sv Phi((a + rho (e + u)/sv) /
// sqrt(1 - rho^2)) 2 phi(u/su)/su du.
TEST_F(Frontier, SelectionFrontierInClosedFormIsItsIntegral) {
  session.Run(R"(CALC;Ran(4242)$
                 SAMPLE;1-1000$
                 CREATE;x1=Rnn(0,1);z=Rnn(0,1);w=Rnn(0,1);e2=Rnn(0,1);d=0$
                 CREATE;v=0.3*(0.6*w+0.8*e2);if(0.3+0.8*z+w>0)d=1$
                 CREATE;y=1+0.5*x1+v-Abs(Rnn(0,0.7))$
                 PROBIT;Lhs=d;Rhs=one,z$)");
  const Vector c = session.Estimates();
  session.Run("PROBIT;Lhs=d;Rhs=one,z;Hold$\nFRONTIER;Lhs=y;Rhs=one,x1;Selection;MLE;Eff=u$");
  EXPECT_THAT(session.output(), HasSubstr("Estimator is  2 step Maximum Likelihood"));
  const Vector b = session.Estimates();
  const double su = b[2], sv = b[3], rho = b[4];
  const Vector y = session.Variable("Y"), x1 = session.Variable("X1"), z = session.Variable("Z");
  const Vector d = session.Variable("D"), u = session.Variable("U");
  const auto normal = [](double t) {
    return std::exp(-t * t / 2) / std::sqrt(2 * std::numbers::pi);
  };
  const auto cdf = [](double t) { return 0.5 * std::erfc(-t / std::sqrt(2.0)); };
  double log_l = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    if (d[i] != 1) continue;
    const double e = y[i] - b[0] - b[1] * x1[i];
    const double a = c[0] + c[1] * z[i];
    const auto f = [&](double v) {
      return normal((e + v) / sv) / sv * cdf((a + rho * (e + v) / sv) / std::sqrt(1 - rho * rho)) *
             2 * normal(v / su) / su;
    };
    constexpr int kSteps = 4000;
    const double h = 10 * su / kSteps;
    double mass = 0, mean = 0;
    for (int j = 0; j <= kSteps; ++j) {
      const double weight = (j == 0 || j == kSteps) ? 1 : (j % 2 == 1 ? 4 : 2);
      mass += weight * f(j * h);
      mean += weight * j * h * f(j * h);
    }
    log_l += std::log(mass * h / 3);
    EXPECT_NEAR(u[i], mean / mass, 1e-6) << i;
  }
  EXPECT_NEAR(session.Scalar("LOGL"), log_l, 1e-6);
}

// The selected observations' frontier, with the correlation of the probit's error and v.
TEST_F(Frontier, SelectionFrontierRecoversItsData) {
  session.Run(R"(CALC;Ran(4242)$
                 SAMPLE;1-4000$
                 CREATE;x1=Rnn(0,1);x2=Rnn(0,1);z=Rnn(0,1);w=Rnn(0,1);e2=Rnn(0,1);d=0$
                 CREATE;v=0.3*(0.6*w+0.8*e2);if(0.3+0.8*z+w>0)d=1$
                 CREATE;y=1+0.5*x1+0.3*x2+v-Abs(Rnn(0,0.7))$
                 PROBIT;Lhs=d;Rhs=one,z;Hold$)");
  const std::string output =
      session.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Selection;Eff=u;Techeff=te;List;Halton;Pts=200$");
  const Vector truth = {1, 0.5, 0.3, 0.7, 0.3, 0.6};
  const Vector b = session.Estimates();
  const Vector se = session.StandardErrors();
  ASSERT_EQ(b.size(), truth.size());
  for (size_t j = 0; j < b.size(); ++j) EXPECT_NEAR(b[j], truth[j], 3 * se[j]) << j + 1;
  EXPECT_NEAR(session.Scalar("RHO"), b[5], 1e-12);
  EXPECT_THAT(output, HasSubstr("Murphy/Topel Corrected VC Matrix"));
  EXPECT_THAT(output, HasSubstr("Selected sample is 2420 of  4000 indivs"));
  // Only the selected observations have an inefficiency; the others are listed as not selected.
  const Vector u = session.Variable("U");
  const Vector te = session.Variable("TE");
  size_t kept = 0;
  for (size_t i = 0; i < u.size(); ++i) {
    kept += u[i] != -999;
    EXPECT_EQ(te[i] == -999, u[i] == -999) << i;
  }
  EXPECT_EQ(kept, 2420u);
  size_t unlisted = 0;
  for (size_t at = output.find("--- Not selected"); at != std::string::npos;
       at = output.find("--- Not selected", at + 1)) {
    ++unlisted;
  }
  EXPECT_EQ(unlisted, 4000u - 2420u);
  // Those not selected seldom have a y: the count is still of the whole sample, and the fit the
  // same.
  session.Run("CREATE;ym=y;if(d=0)ym=-999$");
  EXPECT_THAT(session.Run("FRONTIER;Lhs=ym;Rhs=one,x1,x2;Selection;Halton;Pts=200$"),
              HasSubstr("Selected sample is 2420 of  4000 indivs"));
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-12), b));

  // With ;All, d is a treatment that every observation has or lacks.
  const std::string treated = session.Run(
      "CREATE;y=y+0.4*d$\nFRONTIER;Lhs=y;Rhs=one,x1,x2,d;Selection;All;Halton;Pts=200$");
  EXPECT_THAT(treated, HasSubstr("Treatment effects (D       ) model"));
  const Vector all = session.Estimates();
  const Vector all_se = session.StandardErrors();
  const Vector all_truth = {1, 0.5, 0.3, 0.4, 0.7, 0.3, 0.6};
  ASSERT_EQ(all.size(), all_truth.size());
  for (size_t j = 0; j < all.size(); ++j) EXPECT_NEAR(all[j], all_truth[j], 3 * all_se[j]) << j + 1;
}

// The constants of the strata shift the frontier, and are kept apart from b.
TEST_F(Frontier, StrataHaveConstantsOfTheirOwn) {
  session.Run(R"(CALC;Ran(5)$
                 SAMPLE;1-3000$
                 CREATE;x1=Rnn(0,1);x2=Rnn(0,1);v=Rnn(0,0.3);st=Trn(1000,0)$
                 CREATE;y=1+0.4*(st=2)-0.3*(st=3)+0.5*x1+0.3*x2+v-Abs(Rnn(0,0.7))$
                 FRONTIER;Lhs=y;Rhs=one,x1,x2;Str=st$)");
  EXPECT_EQ(session.Estimates().size(), 3u);
  const Matrix alpha = session.NamedMatrix("ALPHA");
  ASSERT_EQ(alpha.rows(), 2u);
  EXPECT_NEAR(alpha(0, 0), 0.4, 0.06);
  EXPECT_NEAR(alpha(1, 0), -0.3, 0.06);
  EXPECT_THAT(session.Errors("CREATE;if(_obsno=5)st=9$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Str=st$"),
              ElementsAre(666, 666));
  EXPECT_THAT(session.output(), HasSubstr("Stratum   4 is empty. Unable to continue."));
  // The Rayleigh form has neither strata nor a mean of u: it fits the whole sample's frontier.
  session.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=R$");
  const Vector rayleigh = session.Estimates();
  const double log_l = session.Scalar("LOGL");
  session.Run("CREATE;st=Trn(1000,0)$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;Model=R;Str=st;Rh2=x1$");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-8), rayleigh));
  EXPECT_NEAR(session.Scalar("LOGL"), log_l, 1e-8);
}

TEST_F(Frontier, KeepsWhatEachFormPrints) {
  session.Run(kPanel);
  session.Run(R"(CREATE;y=xb+v-Rni(2,0.25)$
                 FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=G;Halton;Pts=100$)");
  // The gamma inefficiency has the variance P / theta^2.
  EXPECT_NEAR(session.Scalar("SIGMAU"),
              std::sqrt(session.Scalar("PGAMMA")) / session.Scalar("THETA"), 1e-12);
  // What LOGL_OBS keeps adds up to the log-likelihood.
  session.Run(R"(CREATE;logl_obs=0;y=xb+v-Abs(Rnn(0,0.6))*Exp(0.2*w)$
                 FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=T;Hfu=w$
                 CALC;kept=Sum(logl_obs)$)");
  EXPECT_NEAR(session.Scalar("KEPT"), session.Scalar("LOGL"), 1e-8);
  // B leaves out the two variance parameters, but with ;Het it has them all.
  session.Run("CREATE;y=xb+v-Rne(0.5*Exp(0.4*z))$");
  for (const auto& [model, size] :
       {std::pair{"", 3}, {";Model=E", 3}, {";Het;Hfu=z", 6}, {";Model=E;Het;Hfu=z;Hfv=w", 7}}) {
    session.Run(std::string("FRONTIER;Lhs=y;Rhs=one,x1,x2") + model + "$");
    EXPECT_EQ(session.Estimates().size(), size) << model;
  }
  // A Rayleigh u has the variance (2 - pi/2) su^2; with ;Het, LMDA is the ratio of the average
  // scales.
  session.Run(
      "CREATE;if(t=1)ur=0.6*Sqr(-2*Log(Rnu(0,1)));if(t>1)ur=ur[-1]$\n"
      "CREATE;y=xb+v*Exp(0.3*w)-ur$");
  for (const char* model : {"", ";Het;Hfv=w", ";Panel", ";Panel;Het;Hfv=w"}) {
    SCOPED_TRACE(model);
    const std::string output =
        session.Run(std::string("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=R") + model + "$");
    const double su = session.Scalar("SIGMAU");
    const double sv = session.Scalar("SIGMAV");
    const double var_u = (2 - std::numbers::pi / 2) * su * su;
    const std::string label = "Var[u]/{Var[u]+Var[v]}     =";
    const size_t at = output.find(label);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(std::stod(output.substr(at + label.size(), 11)), var_u / (var_u + sv * sv), 1e-5);
    if (std::string_view(model).find("Het") != std::string_view::npos) {
      EXPECT_NEAR(session.Scalar("LMDA"), su / sv, 1e-12);
    }
  }
}

TEST_F(Frontier, RefusesWhatCannotBeFitted) {
  session.Run(kPanel);
  session.Run("CREATE;y=xb+v-uf$");
  const std::pair<const char*, const char*> cases[] = {
      {"FRONTIER;Lhs=y;Rhs=one,x1;Het$", "Frontier with ;HET must give ;HFv and/or ;HFu."},
      {"FRONTIER;Lhs=y;Rhs=one,x1;Model=S$",
       "Scaling model requires ;RH2=list. (Else use ;HET;HFu &/or v)\n"},
      {"FRONTIER;Lhs=y;Rhs=one,x1;Model=S;Rh2=one$",
       "Scaling model requires ;RH2=list of variables (not ONE)"},
      {"FRONTIER;Lhs=y;Rhs=one,x1;Model=SC;Rh2=z$",
       "SC form of frontier scaling requires ;HFU=list"},
      {"FRONTIER;Lhs=y;Rhs=one,x1;Model=B$", "Battese-Coelli model requires a panel data set."},
      {"FRONTIER;Lhs=y;Rhs=one,x1;PDE$", "PDE or MoM is a panel data estimator. You need ;PANEL"},
      {"FRONTIER;Lhs=y;Rhs=one,x1;Panel;Model=E;PDE$",
       "PDE estimator is only for half normal model"},
  };
  for (const auto& [command, text] : cases) {
    SCOPED_TRACE(command);
    EXPECT_THAT(session.Errors(command), ElementsAre(665));
    EXPECT_THAT(session.output(), HasSubstr(text));
  }
  EXPECT_THAT(session.Errors("CREATE;y=a+x1+v+Abs(Rnn(0,0.5))$\n"
                             "FRONTIER;Lhs=y;Rhs=x1;Panel;FEM;MoM$"),
              ElementsAre(461));
  EXPECT_THAT(session.output(), HasSubstr("Within groups residuals have the wrong skewness"));
  EXPECT_EQ(session.Scalar("WRNGSKEW"), 1);
  // What does not vary within a firm leaves the differences of ;PDE: its covariance is singular.
  EXPECT_THAT(
      session.Errors("CREATE;y=a+x1+v-Abs(Rnn(0,0.6))$\nFRONTIER;Lhs=y;Rhs=one,x1,uf;Panel;PDE$"),
      ElementsAre(143, 447));
  EXPECT_EQ(session.Scalar("EXITCODE"), 2);
}

// A cross section reads ;Hfu and ;Hfv only with ;Het: without it, it says that it fits without
// them.
TEST_F(Frontier, VarianceListsWithoutHetSayTheyAreNotApplied) {
  session.Run(kPanel);
  session.Run("CREATE;y=xb+v-Abs(Rnn(0,0.5))*Exp(0.3*z)$");
  constexpr std::string_view kWarning =
      "Warning 1161: ;Hfu or ;Hfv without ;Het is not applied to this model.";
  for (const char* form : {"", ";Model=E", ";Model=R"}) {
    SCOPED_TRACE(form);
    const std::string plain = session.Run(std::string("FRONTIER;Lhs=y;Rhs=one,x1") + form + "$");
    EXPECT_THAT(plain, Not(HasSubstr(kWarning)));
    const double log_likelihood = session.Scalar("LOGL");
    EXPECT_THAT(session.Run(std::string("FRONTIER;Lhs=y;Rhs=one,x1;Hfu=z;Hfv=w") + form + "$"),
                HasSubstr(kWarning));
    EXPECT_EQ(session.Scalar("LOGL"), log_likelihood);
    EXPECT_THAT(session.Run(std::string("FRONTIER;Lhs=y;Rhs=one,x1;Het;Hfu=z") + form + "$"),
                Not(HasSubstr(kWarning)));
  }
  // A panel and the truncated form read them as they stand.
  EXPECT_THAT(session.Run("FRONTIER;Lhs=y;Rhs=one,x1;Panel;Hfu=z$"), Not(HasSubstr(kWarning)));
  EXPECT_THAT(session.Run("FRONTIER;Lhs=y;Rhs=one,x1;Rh2=z;Hfu=w$"), Not(HasSubstr(kWarning)));
}

TEST_F(Frontier, MarginSaysItIsNotApplied) {
  session.Run(kPanel);
  session.Run("CREATE;y=xb+v-Abs(Rnn(0,0.5))$");
  constexpr std::string_view kWarning = "Warning 1161: ;Margin is not applied to this model.";
  for (const char* form : {"", ";Model=E", ";Pds=6;RPM;Fcn=one(n);Pts=20;Halton"}) {
    SCOPED_TRACE(form);
    EXPECT_THAT(session.Run(std::string("FRONTIER;Lhs=y;Rhs=one,x1") + form + "$"),
                Not(HasSubstr(kWarning)));
    EXPECT_THAT(session.Run(std::string("FRONTIER;Lhs=y;Rhs=one,x1;Margin") + form + "$"),
                HasSubstr(kWarning));
  }
}

TEST(KoddePalm, CriticalValuesAreThoseOfTheMixedChiSquared) {
  const std::pair<size_t, CriticalValues> rows[] = {
      {1, {2.706, 5.412}}, {2, {5.138, 8.273}}, {3, {7.045, 10.501}}, {40, {55.190, 63.097}}};
  for (const auto& [row, expected] : rows) {
    const CriticalValues values = KoddePalmCriticalValues(row);
    EXPECT_NEAR(values.five_percent, expected.five_percent, 5e-4) << row;
    EXPECT_NEAR(values.one_percent, expected.one_percent, 5e-4) << row;
  }
}

}  // namespace
}  // namespace rorode
