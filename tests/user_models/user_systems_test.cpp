#include <gmock/gmock.h>

#include "format/format.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;

class UserSystems : public testing::Test {
 protected:
  UserSystems() {
    session.Run(
        "CALC;Ran(12)$\nSAMPLE;1-300$\nCREATE;x=Rnn(0,1);z=Rnn(0,1);w=Rnn(0,1);e1=Rnn(0,1)"
        ";e2=.6*e1+Rnn(0,1);y1=1+.5*x+e1;y2=-1+2*z+.3*x+e2$");
  }

  void ExpectSameFit(const std::string& reference, const std::string& fit, double tolerance) {
    session.Run(reference);
    const Vector b = session.Estimates();
    const Vector se = session.StandardErrors();
    session.Run(fit);
    ASSERT_EQ(session.Estimates().size(), b.size());
    for (size_t k = 0; k < b.size(); ++k) {
      EXPECT_NEAR(session.Estimates()[k], b[k], tolerance) << fit;
      EXPECT_NEAR(session.StandardErrors()[k], se[k], tolerance) << fit;
    }
  }

  Session session;
};

constexpr std::string_view kSystem =
    "NLSURE;Lhs=y1,y2;Fn1=a1+b1*x;Fn2=a2+c2*z+d2*x;Labels=a1,b1,a2,c2,d2;Start=0,0,0,0,0";

TEST_F(UserSystems, LinearEquationsAreThoseOfTwoStepGls) {
  ExpectSameFit("SURE;Lhs=y1,y2;Eq1=one,x;Eq2=one,z,x;Maxit=1$", std::string(kSystem) + "$", 1e-7);
  EXPECT_EQ(session.NamedMatrix("SIGMA").rows(), 2);
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
}

TEST_F(UserSystems, WithoutLhsTheEquationsAreResiduals) {
  ExpectSameFit(std::string(kSystem) + "$",
                "NLSURE;Fn1=y1-a1-b1*x;Fn2=y2-a2-c2*z-d2*x;Labels=a1,b1,a2,c2,d2;Start=0,0,0,0,0$",
                1e-9);
  // A row whose dependent variable is missing is left out, as in any other user function.
  session.Run("CREATE;If(_Obsno=7)y1=-999$");
  const std::string out = session.Run(std::string(kSystem) + "$");
  EXPECT_EQ(session.Scalar("NREG"), 299);
  EXPECT_THAT(out, testing::Not(testing::HasSubstr("used as data")));
  ExpectSameFit("SAMPLE;1-6,8-300$\n" + std::string(kSystem) + "$",
                "SAMPLE;1-300$\n" + std::string(kSystem) + "$", 1e-9);
}

TEST_F(UserSystems, WithIdentityWeightsTheCovarianceHasThePooledVariance) {
  session.Run(std::string(kSystem) + ";Sigma=I$");
  const Matrix sigma = session.NamedMatrix("SIGMA");
  const double pooled = (sigma(0, 0) + sigma(1, 1)) / 2;
  const Vector se = session.StandardErrors();
  // Equation by equation least squares, with a common variance of the residuals.
  session.Run("REGRESS;Lhs=y1;Rhs=one,x$");
  const double s2 = session.Scalar("SUMSQDEV") / 298;
  EXPECT_NEAR(se[1], session.StandardErrors()[1] * std::sqrt(pooled / s2), 1e-7);
}

TEST_F(UserSystems, ExactlyIdentifiedMomentsAreLeastSquaresWithWhitesCovariance) {
  session.Run("REGRESS;Lhs=y1;Rhs=one,x$");
  const Vector b = session.Estimates();
  session.Run("GMME;Fn1=y1-a1-b1*x;Fn2=(y1-a1-b1*x)*x;Labels=a1,b1;Start=0,0$");
  EXPECT_NEAR(session.Estimates()[0], b[0], 1e-7);
  EXPECT_NEAR(session.Estimates()[1], b[1], 1e-7);
  EXPECT_THAT(session.output(), testing::HasSubstr("Significance level              1.00000"));
  session.Run(
      "CREATE;e=y1-B(1)-B(2)*x;e2=e*e;e2x=e2*x;e2xx=e2x*x;xx=x*x$\nCALC;sx=Sum(x)"
      ";sxx=Sum(xx);s0=Sum(e2);s1=Sum(e2x);s2=Sum(e2xx)$");
  // (X'X)^-1 (sum e^2 x x') (X'X)^-1, element (2,2).
  const double n = 300, sx = session.Scalar("SX"), sxx = session.Scalar("SXX");
  const double s0 = session.Scalar("S0"), s1 = session.Scalar("S1"), s2 = session.Scalar("S2");
  const double det = n * sxx - sx * sx;
  const double a = -sx / det, d = n / det;  // the second row of (X'X)^-1
  EXPECT_NEAR(session.StandardErrors()[1], std::sqrt(a * a * s0 + 2 * a * d * s1 + d * d * s2),
              1e-9);
}

TEST_F(UserSystems, GmmOfInstrumentsWeighsTheMomentsAtTheStartValues) {
  // NLSQ;Inst;Pds=0 weighs the moments e z by the inverse of their sum of squares at the start
  // values; GMME given the same weights (from SIGMA at the start values) must agree.
  const std::string moments =
      ";Fn1=y1-a0-a1*x;Fn2=(y1-a0-a1*x)*z;Fn3=(y1-a0-a1*x)*w;Labels=a0,a1;Start=.5,.2";
  session.Run("GMME" + moments + ";Maxit=0$\nMATRIX;w0=Sinv(Sigma)$\nGMME" + moments +
              ";Sigma=w0$");
  const Vector b = session.Estimates();
  session.Run("NLSQ;Lhs=y1;Fcn=a0+a1*x;Labels=a0,a1;Start=.5,.2;Inst=one,z,w;Pds=0$");
  EXPECT_NEAR(session.Estimates()[0], b[0], 1e-6);
  EXPECT_NEAR(session.Estimates()[1], b[1], 1e-6);
  EXPECT_THAT(session.output(), testing::HasSubstr("GMM Estimator - Lags      =  0 Periods"));
}

// The GMM weights hold the variance of the moments, so the covariance is not scaled by s^2 and
// ;DFC changes only s: e'e/(n - K) in place of e'e/n.
TEST_F(UserSystems, DegreesOfFreedomCorrectionOfGmmChangesOnlyS) {
  const std::string command = "NLSQ;Lhs=y1;Fcn=a0+a1*x;Labels=a0,a1;Start=.5,.2;Inst=one,z,w;Pds=0";
  session.Run(command + "$");
  const Vector b = session.Estimates();
  const Vector se = session.StandardErrors();
  const double n = session.Scalar("NREG");
  EXPECT_NEAR(session.Scalar("SSQRD"), session.Scalar("SUMSQDEV") / n, 1e-12);
  session.Run(command + ";DFC$");
  EXPECT_EQ(session.Estimates(), b);
  EXPECT_EQ(session.StandardErrors(), se);
  EXPECT_NEAR(session.Scalar("SSQRD"), session.Scalar("SUMSQDEV") / (n - 2), 1e-12);
}

TEST_F(UserSystems, LagsOfTheMomentsFollowTheSample) {
  // The observations 1-100 and 151-250 of the sample in order, and the same rows laid end to end:
  // the lagged moments must be those of neighbours in the sample, not in the data.
  session.Run(
      "SAMPLE;1-300$\nCREATE;t=Trn(1,1);x=Rnn(0,1);z=x+Rnn(0,1);v=Rnn(0,1);y=1+x+Rnn(0,1)$\n"
      "CREATE;if(t<=100)x2=x;(else)x2=x[+50];if(t<=100)z2=z;(else)z2=z[+50]$\n"
      "CREATE;if(t<=100)y2=y;(else)y2=y[+50];if(t<=100)v2=v;(else)v2=v[+50]$");
  session.Run(
      "SAMPLE;1-100,151-250$\nNLSQ;Lhs=y;Fcn=a0+a1*x;Labels=a0,a1;Start=1,1;Inst=one,z,v;Pds=3$");
  const Vector b = session.Estimates();
  const Vector se = session.StandardErrors();
  session.Run(
      "SAMPLE;1-200$\nNLSQ;Lhs=y2;Fcn=a0+a1*x2;Labels=a0,a1;Start=1,1;Inst=one,z2,v2;Pds=3$");
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_NEAR(session.Estimates()[k], b[k], 1e-10);
    EXPECT_NEAR(session.StandardErrors()[k], se[k], 1e-10);
  }
}

TEST_F(UserSystems, InstrumentsTakePdsForTheLagsOfTheMoments) {
  // The residual as MINIMIZE's or MAXIMIZE's function, with instruments, is the GMM of NLSQ, also
  // where ;Pds divides the sample into no panel; so is NLSURE of one equation.
  session.Run("SAMPLE;1-299$");
  for (const std::string lags : {"0", "4"}) {
    const std::string rest = ";Labels=a0,a1;Start=.5,.2;Inst=one,z,w;Pds=" + lags + "$";
    session.Run("NLSQ;Lhs=y1;Fcn=a0+a1*x" + rest);
    const Vector b = session.Estimates();
    const Vector se = session.StandardErrors();
    for (const std::string verb : {"MINIMIZE", "MAXIMIZE", "NLSURE"}) {
      session.Run(verb + (verb == "NLSURE" ? ";Lhs=y1;Fn1=a0+a1*x" : ";Fcn=y1-a0-a1*x") + rest);
      ASSERT_EQ(session.Estimates().size(), 2u) << verb << lags << session.output();
      for (size_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(session.Estimates()[k], b[k], 1e-6) << verb << lags;
        EXPECT_NEAR(session.StandardErrors()[k], se[k], 1e-6) << verb << lags;
      }
      EXPECT_THAT(session.output(),
                  testing::HasSubstr("GMM Estimator - Lags      =  " + lags + " Periods"));
      EXPECT_THAT(session.output(), testing::HasSubstr("Sum of functions")) << verb << lags;
    }
  }
}

// Data without draws, so that the GMM of a system can be computed elsewhere: a nonlinear and a
// linear equation whose disturbances are correlated, autocorrelated and heteroscedastic.
constexpr std::string_view kGmmData =
    "SAMPLE;1-120$\nCREATE;i=_Obsno;x=sin(i)+.5*cos(.7*i);z=cos(1.3*i);w=sin(.37*i)^2"
    ";u1=sin(2.9*i+1)+.5*sin(.21*i);u2=.5*u1+cos(3.7*i);y1=exp(.3+.4*x)+u1*(1+.3*abs(z))"
    ";y2=-1+2*z+.3*x+u2$";

TEST_F(UserSystems, GmmOfASystemWeighsTheMomentsOfAllEquationsTwice) {
  // Two-step GMM by hand: the moments e(j) z of both equations weighted by the inverse of their
  // Bartlett sum with 3 lags at the start values, then at the first estimates; the covariance is
  // (G'WG)^-1 and the criterion Hansen's J with 8 - 5 degrees of freedom. With ;Sigma=I only the
  // first step is taken.
  struct Case {
    std::string sigma;
    Vector b, se;
    double j, p;
  };
  const Case cases[] = {
      {"",
       {0.2982466769, 0.3921630268, -1.0066019801, 1.9883993986, 0.2879988442},
       {0.0591728473, 0.0534905767, 0.0442348329, 0.0464405295, 0.0361170491},
       0.1250010813,
       0.98868},
      {";Sigma=I",
       {0.2978610099, 0.3875711302, -1.0048313226, 1.9845617176, 0.3071980306},
       {0.0749492951, 0.0856614701, 0.1964340730, 0.3733532841, 0.1774384052},
       0.0459545370,
       0.99742},
  };
  session.Run(kGmmData);
  for (const Case& c : cases) {
    const std::string out = session.Run(
        "NLSURE;Lhs=y1,y2;Fn1=exp(a1+b1*x);Fn2=a2+c2*z+d2*x;Labels=a1,b1,a2,c2,d2"
        ";Start=0,0,0,0,0;Inst=one,x,z,w;Pds=3" +
        c.sigma + "$");
    ASSERT_EQ(session.Estimates().size(), 5u) << out;
    for (size_t k = 0; k < 5; ++k) {
      EXPECT_NEAR(session.Estimates()[k], c.b[k], 1e-7) << c.sigma << k;
      EXPECT_NEAR(session.StandardErrors()[k], c.se[k], 1e-7) << c.sigma << k;
    }
    EXPECT_NEAR(session.Scalar("LOGL"), -c.j / 2, 1e-8) << c.sigma;
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
    EXPECT_EQ(session.NamedMatrix("SIGMA").rows(), 2);
    for (const std::string& line : std::vector<std::string>{
             "Instrumental Variables (NLGMM)", "GMM Estimator - Lags      =  3 Periods",
             "Criterion is computed with   8 moments.", "Degrees of freedom = #eqn-#parms =    3",
             format::Text("('Significance level',11X,F10.5)", c.p)}) {
      EXPECT_THAT(out, testing::HasSubstr(line)) << c.sigma;
    }
    EXPECT_THAT(out, testing::Not(testing::HasSubstr("Iteration=")));
    // The sum of squares is shown for one equation only; the results are the system's.
    EXPECT_THAT(out, testing::Not(testing::HasSubstr("Sum of functions")));
    EXPECT_THAT(out, testing::HasSubstr("MultEqns|"));
  }
  // At the start values, the LM statistic g'H^-1 g of the first step's criterion.
  const std::string out = session.Run(
      "NLSURE;Lhs=y1,y2;Fn1=exp(a1+b1*x);Fn2=a2+c2*z+d2*x;Labels=a1,b1,a2,c2,d2"
      ";Start=0,0,0,0,0;Inst=one,x,z,w;Pds=3;Maxit=0$");
  EXPECT_NEAR(session.Scalar("LMSTAT"), 28.9327249739, 1e-7);
  EXPECT_THAT(out, testing::HasSubstr("LM statistic computed at start values =     28.9327"));
  // So is that of one equation, whose weights too hold the scale of the moments.
  session.Run("NLSQ;Lhs=y1;Fcn=exp(a1+b1*x);Labels=a1,b1;Start=0,0;Inst=one,x,z,w;Pds=3;Maxit=0$");
  EXPECT_NEAR(session.Scalar("LMSTAT"), 17.1142950580, 1e-7);
}

TEST_F(UserSystems, GmmOfASystemWithASingularWeightFallsBackToThreeStageLeastSquares) {
  // Five observations cannot make the 6 moments' sum of squares regular: without lags both steps
  // weigh by inv(S Kronecker Z'Z), S = I and then the residual covariance of the first step.
  session.Run(std::string(kGmmData) + "\nSAMPLE;1-5$");
  const std::string system =
      "NLSURE;Lhs=y1,y2;Fn1=a1+b1*x;Fn2=a2+c2*z;Labels=a1,b1,a2,c2;Start=0,0,0,0;Inst=one,x,z";
  const std::string out = session.Run(system + ";Pds=0$");
  const Vector b = {1.7677932445, 0.3320323249, -0.9063496965, 1.8292657188};
  const Vector se = {0.2230262307, 0.1431891182, 0.3354821974, 0.3337553978};
  ASSERT_EQ(session.Estimates().size(), 4u) << out;
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(session.Estimates()[k], b[k], 1e-8) << k;
    EXPECT_NEAR(session.StandardErrors()[k], se[k], 1e-8) << k;
  }
  EXPECT_NEAR(session.Scalar("LOGL"), -0.4552965784 / 2, 1e-9);
  for (const std::string line :
       {"Warning. Singular GMM wt. matrix. Changing to NL3SLS.",
        "Note: True GMM weight matrix was singular.", "Used inv(S Kronecker ZtZ) for wt matrix.",
        "This wt. matrix is NL3SLS, not true gmm."}) {
    EXPECT_THAT(out, testing::HasSubstr(line));
  }
  // Both steps fall back, and the warning is written once.
  const std::string warning = "Changing to NL3SLS.";
  EXPECT_EQ(out.find(warning), out.rfind(warning));
  EXPECT_THAT(out, testing::Not(testing::HasSubstr("Significance level")));
  // With lags there is no fallback.
  session.Run("SAMPLE;1-4$");
  const std::string failed = session.Run(system + ";Pds=1$");
  for (const std::string line :
       {"Singular GMM weighting matrix. Cannot continue.",
        "Possibly too few observations in sum of M(b)*M(b)t", "Warning  137"}) {
    EXPECT_THAT(failed, testing::HasSubstr(line));
  }
  EXPECT_THAT(failed, testing::Not(testing::HasSubstr("Estimation problem for")));
}

TEST_F(UserSystems, LagsOfGmmAreAWholeNumber) {
  session.Run(kGmmData);
  for (const std::string command :
       {"NLSURE;Lhs=y1,y2;Fn1=a1+b1*x;Fn2=a2+c2*z;Labels=a1,b1,a2,c2;Start=0,0,0,0;Inst=one,x,z",
        "NLSQ;Lhs=y1;Fcn=a1+b1*x;Labels=a1,b1;Start=0,0;Inst=one,x,z"}) {
    for (const std::string lags : {"2.5", "-1"}) {
      EXPECT_EQ(session.Errors(command + ";Pds=" + lags + "$"), std::vector<int>{99})
          << command << lags;
      EXPECT_THAT(session.output(), testing::Not(testing::HasSubstr("GMM Estimator")));
    }
    EXPECT_THAT(session.Run(command + ";Pds=3$"),
                testing::HasSubstr("GMM Estimator - Lags      =  3 Periods"))
        << command;
  }
}

TEST_F(UserSystems, TwoStepWeighsThreeStageLeastSquaresOnce) {
  // By hand: the fit with (I Kronecker Z'Z)^-1, then one with the inverse of its residual
  // covariance in place of I.
  session.Run(kGmmData);
  const std::string out = session.Run(
      "NLSURE;Lhs=y1,y2;Fn1=exp(a1+b1*x);Fn2=a2+c2*z+d2*x;Labels=a1,b1,a2,c2,d2"
      ";Start=0,0,0,0,0;Inst=one,x,z,w;2Step$");
  const Vector b = {0.2982860002, 0.3922701486, -1.0071808414, 1.9875889437, 0.2873301655};
  const Vector se = {0.0692210770, 0.0828895581, 0.0739165148, 0.0916408841, 0.0922929064};
  ASSERT_EQ(session.Estimates().size(), 5u) << out;
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_NEAR(session.Estimates()[k], b[k], 1e-6) << k;
    EXPECT_NEAR(session.StandardErrors()[k], se[k], 1e-6) << k;
  }
  EXPECT_THAT(out, testing::HasSubstr("Number of iterations over S is     1"));
  EXPECT_THAT(out, testing::HasSubstr("Dependent variable             MultEqns"));
}

// ;Fix holds a parameter at its start value: the others are those of the system with that value
// written in, and the fixed one has no standard error.
TEST_F(UserSystems, FixHoldsParametersAtTheirStartValues) {
  const struct {
    std::string fixed;
    std::string written_in;
    size_t at;
  } cases[] = {
      {"NLSURE;Lhs=y1,y2;Fn1=a1+b1*x;Fn2=a2+c2*z+d2*x;Labels=a1,b1,a2,c2,d2;Start=0,0,-1,0,0"
       ";Fix=a2$",
       "NLSURE;Lhs=y1,y2;Fn1=a1+b1*x;Fn2=-1+c2*z+d2*x;Labels=a1,b1,c2,d2;Start=0,0,0,0$", 2},
      {"NLSURE;Lhs=y1,y2;Fn1=a1+b1*x;Fn2=a2+c2*z+d2*x;Labels=a1,b1,a2,c2,d2;Start=0,.5,0,0,0"
       ";Inst=one,x,z,w;Fix=b1$",
       "NLSURE;Lhs=y1,y2;Fn1=a1+.5*x;Fn2=a2+c2*z+d2*x;Labels=a1,a2,c2,d2;Start=0,0,0,0"
       ";Inst=one,x,z,w$",
       1},
      {"GMME;Fn1=y2-a-b*z;Fn2=(y2-a-b*z)*x;Fn3=(y2-a-b*z)*w;Labels=a,b;Start=-1,0;Fix=a$",
       "GMME;Fn1=y2+1-b*z;Fn2=(y2+1-b*z)*x;Fn3=(y2+1-b*z)*w;Labels=b;Start=0$", 0},
  };
  for (const auto& [fixed, written_in, at] : cases) {
    session.Run(written_in);
    Vector b = session.Estimates();
    Vector se = session.StandardErrors();
    const double criterion = session.Scalar("LOGL");
    const std::string out = session.Run(fixed);
    EXPECT_THAT(out, testing::Not(testing::HasSubstr("1161"))) << fixed;
    EXPECT_THAT(out, testing::HasSubstr("(Fixed Parameter)")) << fixed;
    ASSERT_EQ(session.Estimates().size(), b.size() + 1) << fixed;
    EXPECT_EQ(session.StandardErrors()[at], 0) << fixed;
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), session.Estimates()[at]);
    se.insert(se.begin() + static_cast<std::ptrdiff_t>(at), 0);
    for (size_t k = 0; k < b.size(); ++k) {
      EXPECT_NEAR(session.Estimates()[k], b[k], 1e-6) << fixed << k;
      EXPECT_NEAR(session.StandardErrors()[k], se[k], 1e-6) << fixed << k;
    }
    EXPECT_NEAR(session.Scalar("LOGL"), criterion, 1e-6) << fixed;
  }
  // GMME counts the degrees of freedom of the moments over the parameters that it estimates.
  EXPECT_THAT(session.output(), testing::HasSubstr("Degrees of freedom = #eqn-#parms =    2"));
  // With all of them fixed the model is evaluated at its start values, with no search, and they
  // are shown with their covariance there, as without iterations.
  for (const std::string model :
       {"NLSURE;Lhs=y1,y2;Fn1=a1+b1*x;Fn2=a2+c2*z+d2*x;Labels=a1,b1,a2,c2,d2;Start=1,.5,-1,2,.3",
        "NLSQ;Lhs=y2;Fcn=a2+c2*z+d2*x;Labels=a2,c2,d2;Start=-1,2,.3"}) {
    session.Run(model + ";Maxit=0$");
    const Vector se = session.StandardErrors();
    const std::string all = session.Run(model + ";Fix=All$");
    EXPECT_THAT(all, testing::Not(testing::HasSubstr("Nonlinear Function Optimization")));
    EXPECT_THAT(all, testing::Not(testing::HasSubstr("Nonlinear Least Squares Regression")));
    EXPECT_THAT(all, testing::Not(testing::HasSubstr("(Fixed Parameter)")));
    EXPECT_EQ(session.StandardErrors(), se) << model;
    EXPECT_GT(se[0], 0);
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  }
  EXPECT_THAT(session.Estimates(), ElementsAre(-1, 2, .3));
}

TEST_F(UserSystems, SaysWhichOptionsItDoesNotApply) {
  session.Run(kGmmData);
  const std::string system =
      "NLSURE;Lhs=y1,y2;Fn1=exp(a1+b1*x);Fn2=a2+c2*z+d2*x;Labels=a1,b1,a2,c2,d2;Start=0,0,0,0,0";
  const std::string moments = "GMME;Fn1=y2-a-b*z;Fn2=(y2-a-b*z)*x;Fn3=(y2-a-b*z)*w;Labels=a,b";
  const std::pair<std::string, std::string> cases[] = {
      {system + ";Robust$", ";Robust"},
      {system + ";Het$", ";Het"},
      {system + ";Inst=one,x,z,w;Cluster=4$", ";Cluster"},
      {system + ";Pds=3$", ";Pds"},
      {"NLSURE;Lhs=y1;Fn1=exp(a1+b1*x);Labels=a1,b1;Start=0,0;Pds=3$", ";Pds"},
      {moments + ";Start=0,0;Pds=3$", ";Pds"},
      {moments + ";Start=0,0;Inst=one,x$", ";Inst"},
  };
  for (const auto& [command, option] : cases) {
    const std::string out = session.Run(command);
    EXPECT_THAT(out, testing::HasSubstr("Warning 1161: " + option + " is not applied")) << command;
    EXPECT_EQ(session.Scalar("EXITCODE"), 0) << command;
  }
}

TEST_F(UserSystems, OnlyGmmIsLimitedTo200Moments) {
  // Two equations and 103 instruments: 206 moments.
  session.Run(
      "SAMPLE;1-240$\nCREATE;i=_Obsno;x=sin(i)+.5*cos(.7*i);y1=1+x+sin(2.9*i)"
      ";y2=2-x+cos(3.7*i)$");
  std::string instruments = "one,x";
  for (int j = 1; j <= 101; ++j) {
    const std::string z = "z" + std::to_string(j);
    session.Run("CREATE;" + z + "=sin(" + std::to_string(j) + "*1.37*i+" + std::to_string(j) +
                ")$");
    instruments += "," + z;
  }
  const std::string system =
      "NLSURE;Lhs=y1,y2;Fn1=a1+b1*x;Fn2=a2+b2*x;Labels=a1,b1,a2,b2;Start=0,0,0,0;Inst=" +
      instruments;
  EXPECT_THAT(session.Errors(system + "$"), testing::IsEmpty());
  EXPECT_EQ(session.Estimates().size(), 4u);
  EXPECT_THAT(session.Errors(system + ";Pds=0$"), ElementsAre(215));
}

TEST_F(UserSystems, SumsThatRoundingLeavesRegularAreSingular) {
  // Seven observations cannot make the 8 moments' sum of squares regular at the first estimates
  // either, though rounding leaves it a pivot: both steps are three-stage least squares.
  session.Run(std::string(kGmmData) + "\nSAMPLE;1-7$");
  const std::string system =
      "NLSURE;Lhs=y1,y2;Fn1=exp(a1+b1*x);Fn2=a2+c2*z+d2*x;Labels=a1,b1,a2,c2,d2"
      ";Start=0,0,0,0,0;Inst=one,x,z,w";
  const std::string out = session.Run(system + ";Pds=0$");
  const Vector b = {0.6118495183, 0.2342804704, -0.8869824842, 1.8320357310, 0.1148277113};
  const Vector se = {0.1356701847, 0.1401805209, 0.3262326182, 0.4125147768, 0.3934228088};
  ASSERT_EQ(session.Estimates().size(), 5u) << out;
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_NEAR(session.Estimates()[k], b[k], 1e-6) << k;
    EXPECT_NEAR(session.StandardErrors()[k], se[k], 1e-6) << k;
  }
  EXPECT_NEAR(session.Scalar("LOGL"), -2.392207 / 2, 1e-6);
  EXPECT_THAT(out, testing::HasSubstr("This wt. matrix is NL3SLS, not true gmm."));
  // A constant beside ONE is no instrument: Z'Z is singular, whatever rounding leaves of it.
  session.Run("SAMPLE;ALL$\nCREATE;c=2$");
  for (const std::string lags : {"", ";Pds=0", ";Pds=3"}) {
    EXPECT_THAT(
        session.Errors("NLSURE;Lhs=y1,y2;Fn1=exp(a1+b1*x);Fn2=a2+c2*z+d2*x;Labels=a1,b1,a2,c2,d2"
                       ";Start=0,0,0,0,0;Inst=one,x,z,c" +
                       lags + "$"),
        ElementsAre(200))
        << lags;
  }
}

TEST_F(UserSystems, RefusesWhatItCannotEstimate) {
  session.Run("MATRIX;s32=[1,0/0,1/0,0]$");
  const std::pair<std::string, int> cases[] = {
      {"NLSURE;Lhs=y1;Fn1=a1+b1*x;Fn2=a2;Labels=a1,b1,a2;Start=0,0,0$", 426},
      {"NLSURE;Lhs=y1,y2;Fn1=a1+b1*x;Fn2=a2;Labels=a1,b1,a2;Start=0,0,0;Sigma=nosuch$", 428},
      {"NLSURE;Lhs=y1,y2;Fn1=a1+b1*x;Fn2=a2;Labels=a1,b1,a2;Start=0,0,0;Sigma=s32$", 429},
      {"GMME;Fn1=y1-a1-b1*x;Labels=a1,b1;Start=0,0$", 574},
      {"NLSURE;Lhs=y1,y2;Labels=a1;Start=0$", 427},
  };
  for (const auto& [command, number] : cases) {
    EXPECT_THAT(session.Errors(command), ElementsAre(number)) << command;
  }
}

}  // namespace
}  // namespace rorode
