// SELECT;RPM and SURVIVAL;Select;RPM: a regression and a duration with random parameters, seen
// where the held probit selects them.
#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "format/format.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// A form of a model, a text of its output, and the figures of its fit coded apart.
struct FittedForm {
  std::string form;
  std::string note;
  std::vector<double> estimates;
  std::vector<double> errors;
  double log_likelihood;
};

// The estimates and standard errors of the last model are those of `fitted`, and so is its
// log-likelihood within `tolerance`.
void ExpectFigures(Session& session, const FittedForm& fitted, double tolerance) {
  const Vector b = session.Estimates();
  const Vector se = session.StandardErrors();
  ASSERT_EQ(b.size(), fitted.estimates.size());
  for (size_t k = 0; k < b.size(); ++k) {
    EXPECT_NEAR(b[k], fitted.estimates[k], 2e-6) << k;
    EXPECT_NEAR(se[k], fitted.errors[k], 2e-5) << k;
  }
  EXPECT_NEAR(session.Scalar("LOGL"), fitted.log_likelihood, tolerance);
}

// 200 individuals of 4 periods: d = 1[0.3 + 0.8 w + 0.4 x + u > 0], and where d = 1, y = 1 + a(i)
// + 0.5 x + e with a(i) ~ N(0, 0.7^2) and corr(e, u) = 0.5. y is missing where d = 0. ya is
// 1 + a(i, t) + 0.5 x + e everywhere, a(i, t) = 0.6 a(i, t - 1) + 0.7 w(i, t) stationary; yo is ya
// where d = 1, y0 where d = 0, and yc is max(0, ya) where d = 1.
class RandomParametersSelection : public testing::Test, public Session {
 protected:
  using Session::Run;

  RandomParametersSelection() {
    Run("SAMPLE;1-800$\n"
        "CALC;Ran(4321)$\n"
        "CREATE;id=Trn(4,0);t=Trn(-4,0);a=Rnn(0,.7)$\n"
        "CREATE;if(t>1)a=a[-1]$\n"
        "CREATE;x=Rnn(0,1);w=Rnn(0,1);u=Rnn(0,1);e=.5*u+.8660254*Rnn(0,1)$\n"
        "CREATE;ss=.3+.8*w+.4*x+u$\n"
        "CREATE;d=ss>0$\n"
        "CREATE;y=1+.5*x+a+e$\n"
        "CREATE;if(d=0)y=-999$\n"
        "CALC;Ran(97531)$\n"
        "CREATE;ae=Rnn(0,.875)$\n"
        "CREATE;if(t>1)ae=.6*ae[-1]+.7*Rnn(0,1)$\n"
        "CREATE;ya=1+.5*x+ae+e;yo=ya;y0=ya;yc=ya*(ya>0)$\n"
        "CREATE;if(d=0)yo=-999;if(d=0)yc=-999;if(d=1)y0=-999$\n");
  }
};

// The figures are those of the simulated likelihood coded apart, with the same 50 Halton draws of
// each individual, maximised there; its standard errors are Murphy and Topel's, from the scores of
// each individual by central differences, with the probit's covariance from its Hessian.
TEST_F(RandomParametersSelection, MatchesTheLikelihoodAndTheTwoStepCovarianceCodedApart) {
  Run("PROBIT;Lhs=d;Rhs=one,w,x;Hold$");
  const std::string out = Run("SELECT;Lhs=y;Rhs=one,x;RPM;Fcn=one(n);Pds=4;Pts=50;Halton$");
  EXPECT_THAT(out, HasSubstr("OLS Starting values for random parameters model"));
  EXPECT_THAT(out, HasSubstr("Random Coefficients  Selectn  Model"));
  EXPECT_THAT(out, HasSubstr("Random parameters sample selection model"));
  // The rows that the probit does not select are not read, and individuals without one are
  // skipped.
  EXPECT_THAT(out, HasSubstr("Estimation based on N =    458, K =   5"));
  EXPECT_THAT(out, HasSubstr("Missing data: Skipped        6 individuals."));
  EXPECT_THAT(out, testing::ContainsRegex("Selection corrected regression parameters\n"
                                          "X .*\n"
                                          ".*Means for random parameters\n"
                                          "Constant.*\n"
                                          ".*Scale parameters for dists. of random parameters\n"
                                          "Constant.*\n"
                                          ".*Disturbance standard deviation\n"
                                          "Sigma .*\n"
                                          ".*Correlation between regression and probit\n"
                                          "Rho .*\n"));
  const Vector b = Estimates();
  const Vector se = StandardErrors();
  const double estimates[] = {0.5251941, 1.0910900, 0.7786281, 0.9463119, 0.5590753};
  const double errors[] = {0.059548, 0.115573, 0.063052, 0.055244, 0.142717};
  ASSERT_EQ(b.size(), std::size(estimates));
  for (size_t k = 0; k < b.size(); ++k) {
    EXPECT_NEAR(b[k], estimates[k], 2e-6) << k;
    EXPECT_NEAR(se[k], errors[k], 2e-5) << k;
  }
  // The data coded apart were rounded to 7 digits.
  EXPECT_NEAR(Scalar("LOGL"), -884.87751, 2e-4);
  EXPECT_DOUBLE_EQ(Scalar("S"), b[3]);
  EXPECT_DOUBLE_EQ(Scalar("RHO"), b[4]);
}

TEST_F(RandomParametersSelection, NeedsAHeldProbit) {
  const std::string model = "SELECT;Lhs=y;Rhs=one,x;RPM;Fcn=one(n);Pds=4;Pts=20;Halton$";
  EXPECT_THAT(Errors(model), ElementsAre(737));
  EXPECT_THAT(output(), HasSubstr("Selection RP model requires PROBIT;...;HOLD"));
  Run("LOGIT;Lhs=d;Rhs=one,w,x;Hold$");
  EXPECT_THAT(Errors(model), ElementsAre(737));
  Run("PROBIT;Lhs=d;Rhs=one,w,x;Hold$");
  EXPECT_THAT(Errors("SELECT;Lhs=y;Rhs=one,x;LCM;Pds=4;Pts=2$"), ElementsAre(736));
  EXPECT_THAT(Errors("SELECT;Lhs=y;Rhs=one,x;RPM;Fcn=one(n);Pds=4;Start=.5,1,.1,1,1$"),
              ElementsAre(701));
  // Fixed effects have no place among random parameters. The group means of ;Means are not
  // fitted, and need a constant in both equations.
  EXPECT_THAT(Errors("SELECT;Lhs=y;Rhs=one,x;RPM;Fcn=one(n);FEM;Pds=4$"), ElementsAre(1140));
  EXPECT_THAT(Errors("SELECT;Lhs=y;Rhs=one,x;RPM;Fcn=one(n);Means;Pds=4$"), ElementsAre(1140));
  EXPECT_THAT(Errors("SELECT;Lhs=y;Rhs=x;RPM;Fcn=x(n);Means;Pds=4$"), ElementsAre(693));
  EXPECT_THAT(output(), HasSubstr("For ;MEANS, need ONE in both SELECT and PROBIT"));
  // The correlation of a selected regression starts at 0, or from ;Start; the held model is a
  // probit, the covariance Murphy and Topel's, and the spreads move only with ;Hfr.
  const std::string fitted =
      Run("SELECT;Lhs=y;Rhs=one,x;RPM;Fcn=one(n);Pds=4;Pts=5;Halton;Rho=.3;Choice=2;Nbt=3;Het;"
          "Maxit=0$");
  for (const std::string option : {";Rho", ";Choice", ";Nbt", ";Het"}) {
    EXPECT_THAT(fitted, HasSubstr("Warning 1161: " + option + " is not applied to this model."));
  }
}

// PROBIT;RPM;Hold keeps the probit at the means of its coefficients, a lognormal one's at exp of
// its mean, for SELECT, which takes it as it takes a probit without random parameters: its
// regression is least squares with the inverse Mills ratio at the held index, which ;Hold(IMR=)
// keeps. A logit with random parameters holds nothing.
TEST_F(RandomParametersSelection, TakesTheProbitWithRandomParametersThatIsHeld) {
  const std::string probit =
      Run("PROBIT;Lhs=d;Rhs=one,w,x;Pds=4;RPM;Fcn=one(n),w(l);Pts=20;Halton;Hold(IMR=imr)$");
  EXPECT_THAT(probit, testing::Not(HasSubstr("Warning")));
  const Vector g = Estimates();  // x, the means of one and of ln w's coefficient, their scales
  const Vector w = Variable("W"), x = Variable("X"), d = Variable("D"), imr = Variable("IMR");
  Vector lambda(w.size());
  for (size_t row = 0; row < w.size(); ++row) {
    const double v = g[1] + std::exp(g[2]) * w[row] + g[0] * x[row];
    const double density = std::exp(-v * v / 2) / std::sqrt(2 * std::numbers::pi);
    const double below = 0.5 * std::erfc(v / std::sqrt(2.0));
    lambda[row] = density / (1 - below);
    ASSERT_NEAR(imr[row], d[row] == 1 ? lambda[row] : -density / below, 1e-12) << row;
  }
  SetVariable("LAM", lambda);
  Run("SELECT;Lhs=y;Rhs=one,x$");
  const Vector selected = Estimates();
  Run("REJECT;d=0$\nREGRESS;Lhs=y;Rhs=one,x,lam$\nSAMPLE;1-800$");
  const Vector regression = Estimates();
  ASSERT_EQ(selected.size(), 3);
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(selected[k], regression[k], 1e-12) << k;

  EXPECT_THAT(Run("LOGIT;Lhs=d;Rhs=one,w,x;Pds=4;RPM;Fcn=one(n);Pts=20;Halton;Hold$"),
              HasSubstr("Warning 1161: ;Hold is not applied to this model."));
  EXPECT_THAT(Run("SELECT;Lhs=y;Rhs=one,x$"), HasSubstr("Probit selection equation based on D"));
  EXPECT_NEAR(Estimates()[2], selected[2], 1e-12);
}

// The constant wanders over the periods (;AR1); y is seen where d = 0 (;Limits), everywhere
// (;All), or censored at 0 (;Tobit). The figures are those of the simulated likelihood coded apart,
// with the same 50 Halton draws of each individual (with ;AR1 one prime for each period),
// maximised there and polished by Newton steps, with Murphy and Topel's standard errors as above.
TEST_F(RandomParametersSelection, SeenOtherwiseMatchesTheLikelihoodCodedApart) {
  const FittedForm cases[] = {
      {"Lhs=yo;AR1",
       "First order autocorrelation parameters\nar1ONE",
       {0.5440019, 0.9582896, 0.5404789, 0.7118346, 1.0799045, 0.7603913},
       {0.066388, 0.111343, 0.156014, 0.129881, 0.089573, 0.107674},
       -917.904528},
      {"Lhs=y0;Limits",
       "Estimation based on N =    342, K =   5",
       {0.5302461, 1.0195131, 0.6070691, 1.0676646, 0.4658005},
       {0.076974, 0.156507, 0.093294, 0.064538, 0.139049},
       -758.117736},
      {"Lhs=ya;All",
       "Sample is  4 pds and    200 individuals",
       {0.5143775, 1.0732559, 0.6026080, 1.1177403, 0.5423883},
       {0.041891, 0.057714, 0.055920, 0.031600, 0.041210},
       -1668.692799},
      {"Lhs=yc;Tobit",
       "(Lower) censoring  limit is        0.00",
       {0.5477800, 0.9452129, 0.6012822, 1.1847442, 0.6981194},
       {0.068379, 0.114688, 0.076772, 0.067371, 0.104991},
       -895.068872},
  };
  Run("PROBIT;Lhs=d;Rhs=one,w,x;Hold$");
  for (const FittedForm& c : cases) {
    SCOPED_TRACE(c.form);
    const std::string out =
        Run("SELECT;" + c.form + ";Rhs=one,x;RPM;Fcn=one(n);Pds=4;Pts=50;Halton$");
    EXPECT_THAT(out, HasSubstr(c.note));
    ExpectFigures(*this, c, 1e-5);
  }
}

// A random constant in the probit's equation too: both equations in the likelihood, from the B of
// SELECT;MLE. The figures are those of the simulated likelihood coded apart, with the same 50
// Halton draws (bases 2 and 3) of each individual, and the standard errors from its Hessian by
// differences.
TEST_F(RandomParametersSelection, InBothEquationsMatchesTheLikelihoodCodedApart) {
  Run("PROBIT;Lhs=d;Rhs=one,w,x;Hold$");
  const std::string model = "SELECT;Lhs=y;Rhs=one,x;RPM;Fcn=one(n),one[n];Pds=4;Pts=50;Halton$";
  EXPECT_THAT(Errors(model), ElementsAre(697));
  EXPECT_THAT(output(), HasSubstr("Previous SELECT model does not match. Was it MLE?"));
  Run("SELECT;Lhs=y;Rhs=one,x;MLE$");
  EXPECT_THAT(Errors("SELECT;Lhs=y;Rhs=x;RPM;Fcn=x(n),one[n];Pds=4$"), ElementsAre(693));
  // Both equations are seen where d = 1 only, and not censored.
  for (const std::string form : {"Lhs=y0;Limits", "Lhs=ya;All", "Lhs=yc;Tobit"}) {
    EXPECT_THAT(Errors("SELECT;" + form + ";Rhs=one,x;RPM;Fcn=one(n),one[n];Pds=4$"),
                ElementsAre(1140))
        << form;
  }
  const std::string out = Run(model);
  EXPECT_THAT(out, HasSubstr("Random Coefficients  SelctREM Model"));
  EXPECT_THAT(out, HasSubstr("Sample selection with random effects"));
  EXPECT_THAT(out, testing::ContainsRegex("Selection corrected regression parameters\n"
                                          "X .*\n"
                                          ".*Selection equation parameters\n"
                                          "W .*\n"
                                          "X .*\n"
                                          ".*Means for random parameters\n"
                                          "One_Regr.*\n"
                                          "One_Prbt.*\n"
                                          ".*Scale parameters for dists. of random parameters\n"
                                          "One_Regs.*\n"
                                          "One_Prb .*\n"));
  EXPECT_THAT(out, HasSubstr("SELECT;MLE;Maxit=0;Start=B0SELECT;Partial Effects\n"
                             "          ;Lhs=...;Rhs=... $\n"
                             "Matrix B0SELECT is configured for this second step.\n"));
  const Vector b = Estimates();
  const Vector se = StandardErrors();
  const double estimates[] = {0.525171, 0.708158, 0.441088, 1.093160, 0.301092,
                              0.778012, 0.075376, 0.953510, 0.560792};
  const double errors[] = {0.059877, 0.060777, 0.053270, 0.117058, 0.050990,
                           0.066414, 0.197361, 0.056014, 0.144716};
  ASSERT_EQ(b.size(), std::size(estimates));
  for (size_t k = 0; k < b.size(); ++k) {
    EXPECT_NEAR(b[k], estimates[k], 2e-6) << k;
    EXPECT_NEAR(se[k], errors[k], 2e-5) << k;
  }
  EXPECT_NEAR(Scalar("LOGL"), -1111.907651, 2e-4);
  // SELECT's own order: the probit, the regression, sigma and rho.
  const Matrix start = NamedMatrix("B0SELECT");
  const size_t from[] = {4, 1, 2, 3, 0, 7, 8};
  ASSERT_EQ(start.size(), std::size(from));
  for (size_t j = 0; j < start.size(); ++j) EXPECT_EQ(start.elements()[j], b[from[j]]) << j;
}

// In both equations, ;Keep and ;List give E[y | d = 1] = x'b(i) + rho sigma phi(v'g(i))/Phi(v'g(i))
// at each individual's coefficients, also where the probit does not select y, and ;Res
// y - E[y | d = 1] where it does. The listing shows y only where it is seen.
TEST_F(RandomParametersSelection, InBothEquationsKeepsTheMeanOfTheOutcomeWhereItIsSeen) {
  Run("PROBIT;Lhs=d;Rhs=one,w,x;Hold$\nSELECT;Lhs=y;Rhs=one,x;MLE$");
  const std::string out =
      Run("SELECT;Lhs=y;Rhs=one,x;RPM;Fcn=one(n),one[n];Pds=4;Pts=20;Halton;Keep=yf;Res=rs;List$");
  EXPECT_THAT(out, testing::Not(HasSubstr("Warning")));
  // X of the regression, W and X of the probit, the means of the two constants, their scales,
  // sigma and rho.
  const Vector b = Estimates();
  ASSERT_EQ(b.size(), 9);
  const Vector x = Variable("X"), w = Variable("W"), y = Variable("Y"), d = Variable("D");
  const Vector fitted = Variable("YF"), residual = Variable("RS");
  for (size_t row = 0; row < x.size(); ++row) {
    const double v = b[4] + b[1] * w[row] + b[2] * x[row];
    const double lambda = std::exp(-v * v / 2) / std::sqrt(2 * std::numbers::pi) /
                          (0.5 * std::erfc(-v / std::sqrt(2.0)));
    const double expected = b[3] + b[0] * x[row] + b[8] * b[7] * lambda;
    ASSERT_NEAR(fitted[row], expected, 1e-12 * (1 + std::abs(expected))) << row;
    ASSERT_NEAR(residual[row], d[row] == 1 ? y[row] - expected : -999, 1e-12) << row;
  }
  std::string actual = format::Text("(6X,A6)", "Actual");
  for (size_t row = 0; row < 4; ++row) actual += format::Text("(F7.1)", y[row]);
  EXPECT_THAT(out, HasSubstr("Obs.  Periods Fitted probabilities and actual outcomes\n"));
  EXPECT_THAT(out,
              HasSubstr(format::Text("(I4,2X,'|',I2.2,'-',I2.2,'|',F6.4)", 1, 1, 4, fitted[0])));
  EXPECT_THAT(out, HasSubstr(actual + "\n"));
}

// sigma and rho are searched where no step leaves their bounds: correlated effects warned that
// sigma was not positive and rho not in (-1, 1) on the way. ;Start gives them as they are: at the
// estimates the likelihood is that of the fit. The names made of the two constants' first letters
// are told apart.
TEST_F(RandomParametersSelection, SearchesWithinBoundsAndNamesApart) {
  Run("PROBIT;Lhs=d;Rhs=one,w,x;Hold$");
  const std::string selected = "SELECT;Lhs=y;Rhs=one,x;RPM;Fcn=one(n);Pds=4;Pts=50;Halton";
  Run(selected + "$");
  const double logl = Scalar("LOGL");
  Run("MATRIX;fitted=B$");
  Run(selected + ";Maxit=0;Start=fitted$");
  EXPECT_NEAR(Scalar("LOGL"), logl, 1e-8);

  Run("SELECT;Lhs=y;Rhs=one,x;MLE$");
  const std::string out =
      Run("SELECT;Lhs=y;Rhs=one,x;RPM;Fcn=one(n),one[n];Cor;Pds=4;Pts=50;Halton$");
  EXPECT_THAT(out, testing::Not(HasSubstr("Warning")));
  EXPECT_THAT(out, HasSubstr("lOne_One"));
  // Its scale of the probit's effect is below 0.1, which a start of its own would not be.
  const double correlated = Scalar("LOGL");
  Run("MATRIX;fitted=B$\nSELECT;Lhs=y;Rhs=one,x;MLE$");
  Run("SELECT;Lhs=y;Rhs=one,x;RPM;Fcn=one(n),one[n];Cor;Pds=4;Pts=50;Halton;Maxit=0;Start=fitted$");
  EXPECT_NEAR(Scalar("LOGL"), correlated, 1e-8);

  Run("SELECT;Lhs=y;Rhs=one,x;MLE$");
  Run("CREATE;z=Rnn(0,1)$");
  const std::string shifted = Run("SELECT;Lhs=y;Rhs=one,x;RPM=z;Fcn=one(n),one[n];Pds=4;Pts=20$");
  EXPECT_THAT(shifted, HasSubstr("Constructed name cOne_Z   was not unique. Changed to cOne_Z1"));
  EXPECT_THAT(shifted, HasSubstr("\ncOne_Z  |"));
  EXPECT_THAT(shifted, HasSubstr("\ncOne_Z1 |"));
}

// 200 individuals of 4 periods: d = 1[0.3 + 0.8 w + u > 0] with u = 0.5 v(i) + e1, and where d = 1,
// ln t = 1 + 0.6 v(i) + 0.5 x + 0.8 e2, v(i) standard normal.
TEST(RandomParametersSelectedSurvival, MatchesTheLikelihoodCodedApart) {
  Session session;
  session.Run(
      "SAMPLE;1-800$\n"
      "CALC;Ran(2468)$\n"
      "CREATE;t=Trn(-4,0);v=Rnn(0,1)$\n"
      "CREATE;if(t>1)v=v[-1]$\n"
      "CREATE;x=Rnn(0,1);w=Rnn(0,1);u=.5*v+.8660254*Rnn(0,1)$\n"
      "CREATE;ss=.3+.8*w+u$\n"
      "CREATE;d=ss>0$\n"
      "CREATE;lt=1+.5*x+.6*v+.8*Rnn(0,1)$\n"
      "CREATE;if(d=0)lt=-999$\n"
      "PROBIT;Lhs=d;Rhs=one,w;Hold$\n");
  const std::string model =
      "SURVIVAL;Lhs=lt;Rhs=one,x;Model=N;Select;RPM;Fcn=one(n);Pds=4;Pts=50;Halton";
  const std::string out = session.Run(model + "$");
  EXPECT_THAT(out, HasSubstr("OLS Starting values for random parameters model"));
  EXPECT_THAT(out, HasSubstr("Random Coefficients  NrmlSurv Model"));
  EXPECT_THAT(out, HasSubstr("Survival model with sample selectivity"));
  EXPECT_THAT(out, HasSubstr("Estimation based on N =    800, K =   7"));
  EXPECT_THAT(out, testing::ContainsRegex("Scale parameter of the duration distribution\n"
                                          "ScalParm.*\n"
                                          ".*Parameters in selection equation\n"
                                          "Constant.*\n"
                                          "W .*\n"
                                          ".*Correlation between heterogeneity and selection\n"
                                          "Rho\\(e,u\\).*\n"));
  // The simulated likelihood coded apart, with the same 50 Halton draws of each individual, and
  // the duration's density that of ln t; the standard errors from its Hessian by differences.
  const Vector b = session.Estimates();
  const Vector se = session.StandardErrors();
  const double estimates[] = {0.5722591, 0.9585240, 0.6578531, 0.7606975,
                              0.3055670, 0.8446890, 0.4871560};
  const double errors[] = {0.039527, 0.060843, 0.057735, 0.031073, 0.058526, 0.063400, 0.058174};
  ASSERT_EQ(b.size(), std::size(estimates));
  for (size_t k = 0; k < b.size(); ++k) {
    EXPECT_NEAR(b[k], estimates[k], 2e-6) << k;
    EXPECT_NEAR(se[k], errors[k], 2e-5) << k;
  }
  EXPECT_NEAR(session.Scalar("LOGL"), -1021.2575, 2e-4);
  EXPECT_DOUBLE_EQ(session.Scalar("S"), b[3]);
  EXPECT_DOUBLE_EQ(session.Scalar("RHO"), b[6]);
  EXPECT_THAT(session.Errors(model + ";Start=.5,1,.5,1,.3,.8,1$"), ElementsAre(701));
  // A duration not selected keeps no fitted value and no residual.
  session.Run(model + ";Keep=kf;Res=kr$");
  const Vector d = session.Variable("D");
  const Vector lt = session.Variable("LT");
  const Vector fitted = session.Variable("KF");
  const Vector residual = session.Variable("KR");
  for (size_t i = 0; i < d.size(); ++i) {
    if (d[i] > 0.5) {
      EXPECT_NEAR(residual[i], lt[i] - fitted[i], 1e-12) << i;
    } else {
      EXPECT_EQ(fitted[i], -999) << i;
      EXPECT_EQ(residual[i], -999) << i;
    }
  }
  session.Run("LOGIT;Lhs=d;Rhs=one,w;Hold$");
  EXPECT_THAT(session.Errors(model + "$"), ElementsAre(737));
}

// Individuals of 4 periods: d = 1[0.2 + 0.9 w + u > 0], and where d = 1, y = 1 + a(i) + 0.5 x + e
// with a(i) ~ N(0, 0.7^2) and corr(e, u) = 0.4; y is `unseen` where d = 0.
std::string TwoPartsData(size_t rows, std::string_view unseen) {
  return "SAMPLE;1-" + std::to_string(rows) +
         "$\n"
         "CALC;Ran(97531)$\n"
         "CREATE;t=Trn(-4,0);a=Rnn(0,.7)$\n"
         "CREATE;if(t>1)a=a[-1]$\n"
         "CREATE;x=Rnn(0,1);w=Rnn(0,1);u=Rnn(0,1);e=.4*u+.9165151*Rnn(0,1)$\n"
         "CREATE;ss=.2+.9*w+u$\n"
         "CREATE;d=ss>0$\n"
         "CREATE;y=1+.5*x+a+e$\n"
         "CREATE;if(d=0)y=" +
         std::string(unseen) + "$\n";
}

// 200 individuals. The figures are those of the simulated likelihood coded apart, with the same 50
// Halton draws of each individual, and the standard errors from its Hessian by differences.
TEST(RandomParametersTwoParts, MatchTheLikelihoodsCodedApart) {
  Session session;
  session.Run(TwoPartsData(800, "-999"));
  const std::string model = "SELECT;Lhs=y,d;Rh1=one,x;Rh2=one,w;RPM;Fcn=one(n);Pds=4;Pts=50;Halton";
  EXPECT_THAT(session.Errors(model + "$"), ElementsAre(691));
  EXPECT_THAT(session.output(), HasSubstr("Run PROBIT or LOGIT with ;HOLD before this model."));
  session.Run("PROBIT;Lhs=d;Rhs=one,w;Hold$");
  const FittedForm cases[] = {
      {"",
       "Two part model - uncorrelated (e,u)[i,t]",
       {0.530287, 0.239610, 0.971237, 1.253690, 0.769776, 0.957463},
       {0.052558, 0.051606, 0.067350, 0.072955, 0.069208, 0.040945},
       -1107.38797},
      {";Rho=0",
       "Two part model - correlated (e,u)[i,t]",
       {0.535490, 0.239370, 0.972777, 1.059880, 0.757136, 0.987015, 0.402625},
       {0.052111, 0.051526, 0.066898, 0.098077, 0.068608, 0.046956, 0.125101},
       -1103.362878},
  };
  for (const FittedForm& c : cases) {
    SCOPED_TRACE(c.form);
    const std::string out = session.Run(model + c.form + "$");
    EXPECT_THAT(out, HasSubstr(c.note));
    EXPECT_THAT(out, testing::ContainsRegex("Nonrandom parameters\n"
                                            "X_1 .*\n"
                                            "ONE_2 .*\n"
                                            "W_2 .*\n"
                                            ".*Means for random parameters\n"
                                            "ONE_1 .*\n"));
    ExpectFigures(session, c, 2e-4);
    EXPECT_DOUBLE_EQ(session.Scalar("S"), session.Estimates()[5]);
  }
  EXPECT_DOUBLE_EQ(session.Scalar("RHO"), session.Estimates()[6]);
  // A logit gives the participation its link, and cannot be correlated.
  session.Run("LOGIT;Lhs=d;Rhs=one,w;Hold$");
  EXPECT_THAT(session.Run(model + "$"), HasSubstr("Logistic regime switch prob."));
  EXPECT_THAT(session.Errors(model + ";Rho=0$"), ElementsAre(691));
  EXPECT_THAT(session.output(), HasSubstr("Correlation of (e,u) can only be done with probit."));
}

// ;Keep and ;List give E[y | d = 1] at each individual's coefficients, x'b(i) of independent errors
// and x'b(i) + rho sigma phi(v'g(i))/Phi(v'g(i)) of correlated ones, also where d = 0, and ;Res
// y - E[y | d = 1] where d = 1. The listing shows y only where it is seen, and not the 0 that the
// data hold elsewhere. The effects at the means are not taken.
TEST(RandomParametersTwoParts, KeepTheMeanOfTheOutcomeWhereItIsSeen) {
  Session session;
  session.Run(TwoPartsData(400, "0") + "CREATE;if(_obs=3)x=-999$\nPROBIT;Lhs=d;Rhs=one,w;Hold$");
  const std::string model =
      "SELECT;Lhs=y,d;Rh1=one,x;Rh2=one,w;RPM;Pds=4;Pts=20;Halton;Keep=yf;Res=rs";
  const Vector x = session.Variable("X"), w = session.Variable("W");
  const Vector y = session.Variable("Y"), d = session.Variable("D");
  ASSERT_EQ(d[2], 0);  // the row without x
  const auto expect_kept = [&](const auto& mean) {
    const Vector fitted = session.Variable("YF"), residual = session.Variable("RS");
    for (size_t row = 0; row < x.size(); ++row) {
      if (x[row] == -999) {
        EXPECT_EQ(fitted[row], -999) << row;
        continue;
      }
      const double expected = mean(row);
      ASSERT_NEAR(fitted[row], expected, 1e-12 * (1 + std::abs(expected))) << row;
      ASSERT_NEAR(residual[row], d[row] == 1 ? y[row] - expected : -999, 1e-12) << row;
    }
  };

  // Independent errors, a random slope of x: ONE_2, W_2, the means of ONE_1 and X_1, their scales,
  // sigma.
  const std::string independent = session.Run(model + ";Fcn=one(n),x(n);List;Margin$");
  Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 7);
  expect_kept([&](size_t row) { return b[2] + b[3] * x[row]; });
  EXPECT_THAT(independent, HasSubstr("Warning 1161: ;Margin is not applied to this model."));
  EXPECT_THAT(independent, testing::Not(HasSubstr(";Keep")));
  EXPECT_THAT(independent, HasSubstr("Obs.  Periods Fitted probabilities and actual outcomes\n"
                                     "----------------------------------------\n"
                                     "   1  |01-04|"));
  // The first individual's means, the missing code where x is missing, and y where it is seen.
  const Vector kept = session.Variable("YF");
  std::string listed = format::Text("(I4,2X,'|',I2.2,'-',I2.2,'|',F6.4)", 1, 1, 4, kept[0]);
  for (size_t row = 1; row < 4; ++row)
    listed += format::Text(kept[row] == -999 ? "(F7.1)" : "(F7.4)", kept[row]);
  std::string actual = format::Text("(6X,A6)", "Actual");
  for (size_t row = 0; row < 4; ++row)
    actual += format::Text("(F7.1)", d[row] == 1 ? y[row] : -999);
  ASSERT_NE(d[0] + d[1] + d[2] + d[3], 4);
  EXPECT_THAT(independent, HasSubstr(listed + "\n" + actual + "\n"));
  EXPECT_THAT(independent, testing::Not(HasSubstr("NaN")));

  // Correlated, with a random slope of w in the participation: X_1, ONE_2, the means of ONE_1 and
  // W_2, their scales, sigma and rho.
  session.Run(model + ";Fcn=one(n),w[n];Rho=0$");
  b = session.Estimates();
  ASSERT_EQ(b.size(), 8);
  expect_kept([&](size_t row) {
    const double v = b[1] + b[3] * w[row];
    const double lambda = std::exp(-v * v / 2) / std::sqrt(2 * std::numbers::pi) /
                          (0.5 * std::erfc(-v / std::sqrt(2.0)));
    return b[2] + b[0] * x[row] + b[7] * b[6] * lambda;
  });
}

// The two parts start from the least squares of the regression where d = 1, shown, which must have
// 25 degrees of freedom and a fit that can start the model.
TEST(RandomParametersTwoParts, StartFromTheirLeastSquaresOrSayWhyNot) {
  Session session;
  session.Run(
      "SAMPLE;1-200$\n"
      "CALC;Ran(2468)$\n"
      "CREATE;x=Rnn(0,1);k=Trn(4,0);w=Rnn(0,1);ss=.2+w+Rnn(0,1)$\n"
      "CREATE;d=ss>0$\n"
      "CREATE;y=1+.5*x+Rnn(0,1);exact=1+2*k;flat=3;x2=2*x$\n"
      "PROBIT;Lhs=d;Rhs=one,w;Hold$\n");
  const auto model = [](const std::string& lhs, const std::string& rh1) {
    return "SELECT;Lhs=" + lhs + ",d;Rh1=one," + rh1 +
           ";Rh2=one,w;RPM;Fcn=one(n);Pds=4;Pts=10;Halton$";
  };
  EXPECT_THAT(session.Run(model("y", "x")),
              HasSubstr("OLS Starting values for random parameters two part model"));
  // The outcome of the two parts is that of d = 1, whatever the rule of a selected regression.
  const std::string fitted = session.Run(std::string(model("y", "x")).insert(6, ";Limits;All"));
  EXPECT_THAT(fitted, HasSubstr("Warning 1161: ;Limits is not applied to this model."));
  EXPECT_THAT(fitted, HasSubstr("Warning 1161: ;All is not applied to this model."));
  const struct {
    std::string lhs, rh1, message;
  } refusals[] = {
      {"exact", "k", "A perfect fit is obtained for the regression part!"},
      {"flat", "x", "No variation in LHS variable for regression!"},
      {"y", "x,x2", "Moment matrix for regression is singular."},
  };
  for (const auto& refusal : refusals) {
    EXPECT_THAT(session.Errors(model(refusal.lhs, refusal.rh1)), ElementsAre(698));
    EXPECT_THAT(session.output(), HasSubstr(refusal.message));
  }
  session.Run("SAMPLE;1-40$");
  EXPECT_THAT(session.Errors(model("y", "x")), ElementsAre(698));
  EXPECT_THAT(session.output(), HasSubstr("Too few valid observations to fit model."));
}

}  // namespace
}  // namespace rorode
