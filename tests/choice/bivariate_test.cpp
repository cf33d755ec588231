// The figures are those of R, from each model's formula with numerical derivatives.
#include <gmock/gmock.h>

#include <cmath>
#include <set>

#include "numerics/linear_algebra.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::Pointwise;

// The closing $ is left off so that options can be added; Fit and the loops append it.
constexpr char kBivariate[] = "BIVARIATE;Lhs=y,yb;Rh1=X;Rh2=Z";

// Each test gets its own session with the data loaded, runs commands as text and reads back what
// they left: scalars such as LOGL, variables, matrices and the printed output.
class Bivariate : public testing::Test {
 protected:
  Bivariate() {
    // The four shares sum to 1 in each row, since p00+p01 and p10+p11 are both .5: grade=3 and
    // mode=2 give .4, .1, .3 and .2. The outcome seen is y where yb=1 and -7 where yb=0, so it can
    // be fitted only by a model that passes over the unselected rows.
    session.Run(R"(IMPORT;File="cases/choice/choices.csv"$
                   SAMPLE;1-900$
                   NAMELIST;X=one,x1,x2$
                   NAMELIST;Z=one,x1,dum$
                   CREATE;w=1+dum+mode;yc=grade>1;wage=grade+x2*x2;seen=yb*y-7*(1-yb)$
                   CREATE;p00=(1+grade)/10;p01=.5-p00;p10=(1+mode)/10;p11=.5-p10$)");
  }

  std::string Fit(const std::string& options) {
    return Squeezed(session.Run(kBivariate + options + "$"));
  }

  Session session;
};

// Needs at least two values; with fewer, end() - 2 would point before the start.
Vector LastTwo(const Vector& values) { return {values.end() - 2, values.end()}; }

TEST_F(Bivariate, EveryFormAgreesWithR) {
  struct Case {
    std::string command;
    double log_likelihood;
    Vector last_estimates;
    // Left empty where the last parameter is held at a value; the errors are then not compared.
    Vector last_errors;
  };
  const std::string both = kBivariate;
  // Two commands, yb in Rh1 and ;Treatment=yb, have to give these same figures, being one model.
  const Vector recursive{2.00479018, -0.878480018};
  // Rho is the seventh parameter, after three coefficients in each equation. ;Rst and ;CML both
  // hold it at .5, so their rows share the figures, with a log likelihood below the free
  // -981.515446.
  const Case cases[] = {
      {both + ";Alg=BFGS", -981.515446, {0.3560479, 0.4511025}, {0.0954793, 0.0535536}},
      // DFP takes the covariance from the second derivatives, the other searches from the scores.
      {both + ";Alg=DFP", -981.515446, {0.3560479, 0.4511025}, {0.0940586, 0.0546404}},
      {both + ";Wts=w", -960.133311, {0.4076338, 0.4469641}, {0.0937034, 0.0541941}},
      {both + ";Model=Partial", -706.988196, {0.3835919, 0.2277244}, {0.1496277, 0.3649211}},
      {both + ";Hf1=dum;Hf2=x2", -980.677636, {0.0548905, 0.4500922}, {0.0858158, 0.0536374}},
      {both + ";Rst=a,b,c,d,e,f,.5", -981.93577, {0.3352994, 0.5}},
      {both + ";CML:b(7)=.5", -981.93577, {0.3352994, 0.5}},
      {"BIVARIATE;Lhs=seen,yb;Rh1=X;Rh2=Z;Selection",
       -827.916794,
       {0.5883799, -0.953329},
       {0.0886636, 0.0897853}},
      {"BIVARIATE;Lhs=p00,p01,p10,p11;Rh1=X;Rh2=Z",
       -1236.21612,
       {-0.164509, 0.1185061},
       {0.0850077, 0.0522246}},
      {"BIVARIATE;Lhs=y,yb;Rh1=one,yb,x1,x2;Rh2=Z", -960.598643, recursive, {0.1128444, 0.1044927}},
      {"PROBIT;Lhs=y;Rhs=X;Rh2=Z;Treatment=yb", -960.598643, recursive, {0.1128444, 0.1044927}},
      {"TCOR;Lhs=y,yb", -1165.50652, {0.5212075, 0.2195064}, {0.0439062, 0.0533133}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    session.Run(c.command + "$");
    EXPECT_NEAR(session.Scalar("LOGL"), c.log_likelihood, 1e-5);
    EXPECT_THAT(LastTwo(session.Estimates()), Pointwise(DoubleNear(1e-5), c.last_estimates));
    if (c.last_errors.empty()) continue;
    EXPECT_THAT(LastTwo(session.StandardErrors()), Pointwise(DoubleNear(1e-5), c.last_errors));
  }
}

TEST_F(Bivariate, EffectsAgreeWithR) {
  const std::string conditional = Fit(";Hf1=dum;Hf2=x2;Margin");
  EXPECT_THAT(conditional, HasSubstr("X1 | 0.32123*** 0.0241"));
  EXPECT_THAT(conditional, HasSubstr("X2 | -0.14641*** 0.02218"));
  EXPECT_THAT(conditional, HasSubstr("DUM -0.027521 0.011226"));
  const Matrix columns = session.NamedMatrix("B_BPROBT");
  // Estimates 0 to 5 are the coefficients of X and Z, 6 and 7 those of ;Hf1 and ;Hf2, and 8 is
  // rho. The fourth row of the matrix must hold the two variance coefficients, one for each
  // equation.
  EXPECT_EQ(ToVector(columns.row(3)), (Vector{session.Estimates()[6], session.Estimates()[7]}));

  const std::string recursive = Squeezed(session.Run("BIVARIATE;Lhs=y,yb;Rh1=X,yb;Rh2=Z;Margin$"));
  EXPECT_THAT(recursive, HasSubstr(" 0.218716"));
  // DUM is in Z but not in Rh1, so it acts on y only through yb: the first figure is zero and the
  // second is not.
  EXPECT_THAT(recursive, HasSubstr("DUM*| 0.0000000 0.14901"));
}

TEST_F(Bivariate, PredictionsAgreeWithTheLikelihoodAndTheTable) {
  const std::string output = Fit(";Summarize;Prob=p;Res=fit1;Keep=fit2;Density=f");
  // p is the probability of the observed pair of outcomes, so its logs sum to LOGL. The product
  // right is 1 just where the pair (1,0) is both predicted and observed, which makes its sum the
  // count printed in the table.
  session.Run("CREATE;lp=Log(p);right=(fit1=1)*(fit2=0)*y*(1-yb)$");
  EXPECT_NEAR(Sum(session.Variable("LP")), session.Scalar("LOGL"), 1e-8);
  const auto right = static_cast<int>(Sum(session.Variable("RIGHT")));
  EXPECT_THAT(output, HasSubstr("Y = 1 YB = 0: " + std::to_string(right) + " of 102"));

  Fit(";Start=0,0,0,0,0,0,.6;Load;Density=f");
  // At zero coefficients both indexes are 0 in every row, where the bivariate normal density is
  // 1/(2 pi sqrt(1-.36)) = 1/(2 pi .8), about .199. A fit that had moved from its start values
  // would give another figure.
  EXPECT_NEAR(session.Variable("F").back(), 1 / (2 * M_PI * 0.8), 1e-12);
  EXPECT_EQ(session.Scalar("EXITCODE"), 5);
}

// Each observation of shares is four cells, fitted as observations of their own; what is kept and
// clustered is the observation's.
TEST_F(Bivariate, SharesKeepTheLogLikelihoodOfEachObservation) {
  for (const char* options : {"", ";Robust"}) {
    SCOPED_TRACE(options);
    session.Run(std::string("BIVARIATE;Lhs=p00,p01,p10,p11;Rh1=X;Rh2=Z") + options + "$");
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
    EXPECT_NEAR(session.Scalar("LOGL"), -1236.21612, 1e-5);
    const Vector each = session.Variable("LOGL_OBS");
    // One value for each observation; one for each cell would make 3600.
    ASSERT_EQ(each.size(), 900u);
    EXPECT_NEAR(Sum(each), session.Scalar("LOGL"), 1e-6);
  }
}

TEST_F(Bivariate, RefusesWhatItCannotFit) {
  // The whole list of errors is compared, so an additional message fails as a missing one does.
  // The shares p00,p00,p10,p11 sum to 2*p00+.5, or .7 for grade=0; Eq2=Z,x1 has x1 twice, as Z
  // contains it; ;Utility=X has three names for two equations.
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"BIVARIATE;Lhs=y;Rh1=X;Rh2=Z$", {454}},
      {"BIVARIATE;Lhs=y,yb;Rh1=X,yb;Rh2=Z,y$", {809}},
      {"BIVARIATE;Lhs=seen,yb;Rh1=X;Rh2=Z$", {88, 455}},
      {"BIVARIATE;Lhs=p00,p00,p10,p11;Rh1=X;Rh2=Z$", {456}},
      {"BIVARIATE;Lhs=y,yb;Rh1=X;Rh2=Z;Start=0,0$", {113}},
      {"INCIDENTAL;Lhs=wage,y;Rh1=X;Rh2=Z$", {454}},
      {"MPROBIT;Lhs=y,yb;Eq1=X$", {587}},
      {"MPROBIT;Lhs=y,grade;Eq1=X;Eq2=Z$", {762}},
      {"MPROBIT;Lhs=y,yb;Eq1=X;Eq2=Z,x1$", {131}},
      {"MPROBIT;Lhs=y,yb;Eq1=X;Eq2=Z;Pds=grade$", {1123}},
      {"MPROBIT;Lhs=y,yb;Eq1=X;Eq2=Z;Pts=2;Utility=X$", {764}}};
  for (const auto& [command, errors] : cases) EXPECT_EQ(session.Errors(command), errors) << command;
}

// Held and choice based fits have no variance functions: they are fitted as without ;Hf1 and
// ;Hf2, and say so.
TEST_F(Bivariate, HeldAndChoiceBasedFitsSayThatTheyLeaveOutTheVarianceFunctions) {
  for (const char* form : {";Hold", ";Choice based sampling;Wts=w"}) {
    SCOPED_TRACE(form);
    const std::string plain = Fit(form);
    // Read before the second fit replaces it. The comparison below is exact, as leaving the
    // options out must leave the same computation.
    const double logl = session.Scalar("LOGL");
    EXPECT_THAT(plain, Not(HasSubstr("1161")));
    const std::string asked = Fit(std::string(form) + ";Hf1=dum;Hf2=x2");
    EXPECT_THAT(asked, HasSubstr("Warning 1161: ;Hf1 and ;Hf2 is not applied to this model."));
    EXPECT_EQ(session.Scalar("LOGL"), logl);
  }
}

// The namelist that is to take the indexes is checked before the simulated fit, which would
// otherwise run to its end only to be refused.
TEST_F(Bivariate, AnUnknownUtilityNamelistIsRefusedBeforeTheFit) {
  EXPECT_THAT(session.Errors("MPROBIT;Lhs=y,yb;Eq1=X;Eq2=Z;Pts=2;Utility=nosuch$"),
              ElementsAre(763));
  EXPECT_THAT(session.output(), Not(HasSubstr("Normal exit")));
  // No model has been fitted in this session, so LOGL is still 0; a fit that ran before the
  // refusal would have changed it.
  EXPECT_EQ(session.Scalar("LOGL"), 0);
}

// The limit counts 75 and 75 coefficients, a variance term and rho, and comes before the check of
// the outcomes.
TEST_F(Bivariate, TheLimitOnParametersCountsEveryBlock) {
  std::string rh1 = "one";
  std::string rh2 = "one";
  // Each list grows to 1+74=75 names, so that with ;Hf1=x2 and rho the total is 152.
  for (int j = 0; j < 74; ++j) {
    rh1 += ",x1";
    rh2 += ",dum";
  }
  const std::string lists = ";Rh1=" + rh1 + ";Rh2=" + rh2;
  EXPECT_THAT(session.Errors("BIVARIATE;Lhs=y,yb" + lists + ";Hf1=x2$"), ElementsAre(215));
  // One outcome is missing here as well, which alone gives 454, as the short lists below show.
  EXPECT_THAT(session.Errors("BIVARIATE;Lhs=y" + lists + ";Hf1=x2$"), ElementsAre(215));
  EXPECT_THAT(session.Errors("BIVARIATE;Lhs=y;Rh1=one,x1;Rh2=one,dum$"), ElementsAre(454));
}

TEST_F(Bivariate, DoubleSelectionOnAZeroAgreesWithR) {
  Fit(";Hold");
  session.Run("SELECT;Lhs=wage;Rhs=one,x1;Select=1,0;Res=e$");
  EXPECT_THAT(session.Estimates(),
              Pointwise(DoubleNear(1e-4), Vector{1.732913, 0.223459, -1.970669, -1.972443}));
  EXPECT_THAT(session.StandardErrors(),
              Pointwise(DoubleNear(1e-4), Vector{1.090744, 0.285777, 0.777759, 1.066687}));
  EXPECT_NEAR(session.Scalar("S"), 2.316085, 1e-4);
  // The regression on the rows with y=1 and yb=0 has a constant, so its residuals sum to zero
  // there; the factor y*(1-yb) removes the other rows.
  session.Run("CREATE;chosen=e*y*(1-yb)$");
  EXPECT_NEAR(Sum(session.Variable("CHOSEN")), 0, 1e-8);
}

TEST_F(Bivariate, TwoLevelSelectionChecksItsInputsAndIsPlainIfAllAreEligible) {
  Fit(";Hold");
  // VARB is copied while it is still that of the bivariate probit. As e=1 makes everyone eligible
  // at both levels, the errors of this plain SELECT are those the two-level form must reproduce.
  session.Run("MATRIX;VDELTA=VARB$ \n CREATE;e=1$ \n SELECT;Lhs=wage;Rhs=one,x1;All$");
  const Vector errors = session.StandardErrors();
  const char* const two_levels = "SELECT;Lhs=wage,e,e;Rhs=one,x1$";
  // DELTA1 and DELTA2 do not exist yet. The steps below then try a DELTA2 of two elements where
  // three are needed, and dum in place of e, before the inputs that are accepted.
  EXPECT_THAT(session.Errors(two_levels), ElementsAre(337));
  session.Run("MATRIX;DELTA1=[0,1,0];DELTA2=[0,1]$");
  EXPECT_THAT(session.Errors(two_levels), ElementsAre(458));
  session.Run("MATRIX;DELTA2=[0,1,0]$");
  EXPECT_THAT(session.Errors("SELECT;Lhs=wage,e,dum;Rhs=one,x1$"), ElementsAre(338));
  session.Run(two_levels);
  EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-10), errors));
}

TEST_F(Bivariate, TwoSimulatedEquationsApproachTheExactModel) {
  for (const std::string form : {"", ";Selection"}) {
    session.Run("BIVARIATE;Lhs=yb,y;Rh1=Z;Rh2=X" + form + "$");
    const double log_likelihood = session.Scalar("LOGL");
    const Vector estimates = session.Estimates();
    // ;Start=B takes the estimates of the BIVARIATE fit just run, so no other model may come
    // between the two.
    session.Run("MPROBIT;Lhs=yb,y;Eq1=Z;Eq2=X;Start=B;Prob=p" + form + "$ \n CREATE;lp=Log(p)$");
    // The tolerances against the exact model are wide because this likelihood is simulated; p and
    // LOGL come from the same simulated fit and agree closely.
    EXPECT_NEAR(session.Scalar("LOGL"), log_likelihood, 0.4);
    EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(0.05), estimates));
    EXPECT_NEAR(Sum(session.Variable("LP")), session.Scalar("LOGL"), 1e-8);
  }
}

// ---- Data simulated from each model.

class Simulated : public testing::Test {
 protected:
  // The seed is set before the draws, so the data repeat from run to run. The statements may use
  // the five independent normals and must come without a closing $, which is added here.
  void Draw(int observations, const std::string& statements) {
    session.Run("SAMPLE;1-" + std::to_string(observations) + R"($
                 CALC;Ran(12345)$
                 CREATE;x=Rnn(0,1);z=Rnn(0,1);u=Rnn(0,1);v=Rnn(0,1);e=Rnn(0,1)$
                 CREATE;)" +
                statements + "$");
  }

  // The bound on the errors keeps a merely imprecise fit from passing the test of three errors. A
  // parameter held at a value has an error of zero, and 1e-12 then leaves room for rounding.
  void ExpectRecovers(const Vector& truth, double largest_error) {
    const Vector estimates = session.Estimates();
    const Vector errors = session.StandardErrors();
    ASSERT_EQ(estimates.size(), truth.size());
    EXPECT_LT(LargestMagnitude(errors), largest_error);
    for (size_t j = 0; j < truth.size(); ++j)
      EXPECT_NEAR(estimates[j], truth[j], 3 * errors[j] + 1e-12) << j;
  }

  Session session;
};

TEST_F(Simulated, SkipKeepsTheRowsWhoseOutcomeIsNotObserved) {
  Draw(400, "d=(.3+z+u)>0;y=d*((x+.5*u+e)>0);gappy=x");
  session.Run("CREATE;if(d=0)y=-999;if(d=0|x>1.5)gappy=-999$ \n PROBIT;Lhs=d;Rhs=one,z;Hold$");
  for (const std::string model : {"LOGIT;Lhs=y;Rhs=one,gappy;Rst=a,b,c0,c1,1,r;Pts=10;Sel$",
                                  "MPROBIT;Lhs=y,d;Eq1=one,gappy;Eq2=one,z;Pts=10;Sel$",
                                  "BIVARIATE;Lhs=y,d;Rh1=one,gappy;Rh2=one,z;Sel$"}) {
    // The reference rejects by hand the selected rows that lack gappy and keeps those with d=0.
    // SKIP has to arrive at the same rows by itself, once SAMPLE;1-400 has brought the rejected
    // ones back.
    session.Run("NOSKIP$ \n REJECT;d=1&x>1.5$ \n" + model);
    const Vector expected = session.Estimates();
    session.Run("SAMPLE;1-400$ \n SKIP$ \n" + model);
    EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-9), expected)) << model;
  }
}

TEST_F(Simulated, HaltonSettingsMoveTheDraws) {
  Draw(300, "d=(.3+z+u)>0;y=d*((x+.5*u+e)>0)");
  session.Run("PROBIT;Lhs=d;Rhs=one,z;Hold$");
  std::set<double> values;
  for (const std::string setting : {"Burnin=10", "Burnin=50", "Skip=3", "Common"}) {
    session.Run("HALTON;" + setting + "$\nLOGIT;Lhs=y;Rhs=x;Sel;Halton;Pts=10;Rst=b,c0,c1,1,.5$");
    // insert reports false for a LOGL already in the set, so a setting that leaves the draws
    // unchanged fails.
    EXPECT_TRUE(values.insert(session.Scalar("LOGL")).second) << setting;
  }
}

TEST_F(Simulated, IncidentalTruncation) {
  // The disturbance of y has standard deviation 2, as .64+.36=1, and correlation .8 with the u
  // that decides kept: the last two values to recover.
  Draw(12000, "y=1+x+2*(.8*u+.6*e);kept=(.2+.5*x+z+u)>0");
  const std::string shown =
      session.Run("REJECT;kept=0$ \n INCIDENTAL;Lhs=y;Rh1=one,x;Rh2=one,x,z$");
  ExpectRecovers({1, 1, 0.2, 0.5, 1, 2, 0.8}, 0.3);
  // The fit that is shown climbs from its start, not from an optimum found already.
  EXPECT_THAT(shown, Not(HasSubstr("Convergence in initial iterations")));
  // The least squares values start it, whatever the command says, and the user is told.
  const Vector fitted = session.Estimates();
  EXPECT_THAT(session.Run("INCIDENTAL;Lhs=y;Rh1=one,x;Rh2=one,x,z;Start=0,0,0,0,0,1,0$"),
              HasSubstr(";Start is not applied to this model."));
  EXPECT_EQ(session.Estimates(), fitted);

  // The origin, the units and the sign of y change nothing else.
  const Vector b = session.Estimates();
  session.Run("CREATE;pay=30000-5000*y$ \n INCIDENTAL;Lhs=pay;Rh1=one,x;Rh2=one,x,z$");
  // Coefficient 4 is that of z in the selection equation, which the units of y do not touch; the
  // factor -5000 turns the sign of rho.
  EXPECT_NEAR(session.Estimates()[4], b[4], 1e-3);
  EXPECT_NEAR(session.Scalar("RHO"), -b.back(), 1e-3);
}

TEST_F(Simulated, MultivariateProbit) {
  // The shared normals set the correlations: .6 for a and d through u, 0 for a and c, and
  // .8*(-.6)=-.48 for d and c through v.
  Draw(1500, "a=(x+u)>0;d=(.5-z+.6*u+.8*v)>0;c=(-.3+.5*x-.6*v+.8*e)>0;ua=0;ub=0;uc=0");
  session.Run(R"(NAMELIST;UTIL=ua,ub,uc$
                 MPROBIT;Lhs=a,d,c;Eq1=x;Eq2=one,z;Eq3=one,x;Pts=30;Utility=UTIL$)");
  ExpectRecovers({1, 0.5, -1, -0.3, 0.5, 0.6, 0, -0.48}, 0.1);
  EXPECT_EQ(session.NamedMatrix("OMEGA")(1, 2), session.Estimates().back());
  EXPECT_NEAR(session.Variable("UA")[7], session.Estimates()[0] * session.Variable("X")[7], 1e-12);
}

TEST_F(Simulated, SelectionOnTwoLevels) {
  // The disturbance u-v+e has covariance 1 with u and .6-.8=-.2 with .6*u+.8*v, the last two
  // values to recover. Its variance is 1+1+1=3, hence sqrt(3) for S.
  Draw(4000, "e1=Rnu(0,1)<.7;e2=Rnu(0,1)<.7;a=e1*((x+u)>0);d=e2*((z+.6*u+.8*v)>0);y=2+u-v+e");
  session.Run(R"(REJECT;e1*e2=0$
                 BIVARIATE;Lhs=a,d;Rh1=x;Rh2=z;Hold$
                 MATRIX;VDELTA=VARB;DELTA1=[1];DELTA2=[1]$
                 SAMPLE;1-4000$
                 SELECT;Lhs=y,e1,e2;Rhs=one$)");
  ExpectRecovers({2, 1, -0.2}, 0.1);
  EXPECT_NEAR(session.Scalar("S"), std::sqrt(3.0), 0.06);
}

TEST_F(Simulated, LogitsWithSelection) {
  Draw(2000, "d=(.3+1.5*z+v+u)>0;y=d*(Rnu(0,1)<Lgp(-.5+2*x+1.5*v))+2*(1-d)");
  // r is uniform over the sum of the weights 1, p1 and Exp(-2*x-v), so m is 0 below 1, 1 up to
  // 1+p1 and 2 beyond, in proportion to those weights.
  session.Run("CREATE;p1=Exp(.5+2*x+1.5*v);r=Rnu(0,1)*(1+p1+Exp(-2*x-v));m=(r>1)+(r>(1+p1))$");
  // Has to run before PROBIT;Hold below, since the error is that no equation is held.
  EXPECT_THAT(session.Errors("LOGIT;Lhs=y;Rhs=one,x;Selection$"), ElementsAre(217));
  session.Run("PROBIT;Lhs=d;Rhs=one,z;Hold$");

  // Only the product of the two loadings has a sign.
  session.Run("LOGIT;Lhs=y;Rhs=one,x;Selection;Pts=20;Halton;Rst=b0,b1,a0,a1,-1.5,-1$");
  ExpectRecovers({-0.5, 2}, 0.2);
  EXPECT_NEAR(session.Scalar("RHO"), std::sqrt(0.5), 1e-12);

  session.Run("LOGIT;Lhs=m;Rhs=one,x;Selection;Pts=20;Rst=b0,b1,c0,c1,t1,t2,a0,a1,1$");
  // The fifth value is the zero loading of the base outcome, which has no place among the nine
  // entries of ;Rst.
  ExpectRecovers({0.5, 2, 0, -2, 0, 1.5, -1, 0.3, 1.5, std::sqrt(0.5)}, 1);
}

}  // namespace
}  // namespace rorode
