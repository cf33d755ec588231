// The figures are those of R: coxph with Breslow's ties, survfit, survdiff and survreg, on 600
// simulated spells with ties, three strata, entry times and weights.
#include <gmock/gmock.h>

#include <cctype>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "estimation/fitted_model.h"
#include "format/format.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pointwise;

class Survival : public testing::Test {
 protected:
  Survival() { session.Run("IMPORT;File=\"cases/survival/durations.csv\"$\nCREATE;lt=Log(dur)$"); }

  // The estimates, their standard errors and LOGL.
  Vector Fitted(const std::string& command) {
    session.Run(command);
    return Concatenate(Concatenate(session.Estimates(), session.StandardErrors()),
                       {{session.Scalar("LOGL")}});
  }

  Session session;
};

TEST_F(Survival, ProportionalHazardsAgreeWithR) {
  struct Case {
    const char* command;
    Vector expected;
  };
  const Case cases[] = {
      {"SURVIVAL;Lhs=dur,ended;Rhs=x1,x2$",
       {0.364393513813, -0.445731206051, 0.047709916430, 0.095980032947, -2599.494762193394}},
      {"SURVIVAL;Lhs=dur,ended;Rhs=x1,x2;Str=g$",
       {0.425094794718, -0.527216689218, 0.049567496559, 0.098210858814, -2059.823817774438}},
      {"SURVIVAL;Lhs=dur,ended;Rhs=one,x1,x2;Entry=entry$",
       {0.373206115966, -0.449593213582, 0.047551058055, 0.095987465528, -2551.622514425829}},
      // The information matrix of the weighted likelihood; R shows the sandwich for such weights.
      {"SURVIVAL;Lhs=dur,ended;Rhs=x1,x2;Wts=w,N$",
       {0.354951492773, -0.415724711245, 0.04351624, 0.08655233, -3319.233421679320}},
      {"SURVIVAL;Lhs=dur,ended;Rhs=x1,x2;Robust$",
       {0.364393513813, -0.445731206051, 0.041996146597, 0.093558482954, -2599.494762193394}},
      // Exits a millionth apart are distinct times.
      {"CREATE;u=dur+0.000001*_Obsno$\nSURVIVAL;Lhs=u,ended;Rhs=x1,x2$",
       {0.385873243891, -0.466582156732, 0.047932611912, 0.095939224568, -2573.997128890019}},
      // x1 ln t at each exit, with ln t read at the row of the spell that exits.
      {"SURVIVAL;Lhs=dur,ended;Rhs=x1,x2;TVC=x1*(lt)$",
       {0.3878912596, -0.4434707535, -0.0109616281, 0.1324464119, 0.0966821138, 0.0576350197,
        -2599.4766757624}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_THAT(Fitted(c.command), Pointwise(DoubleNear(1e-6), c.expected));
  }
  session.Run("SURVIVAL;Lhs=dur,ended;Rhs=x1,x2;Entry=entry;Str=g;Wts=w,N$");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-6), {0.436645569237, -0.500720362847}));
  EXPECT_NEAR(session.Scalar("LOGL"), -2599.252739787377, 1e-6);
}

TEST_F(Survival, BaselineAndKeptHazardsComeFromTheFittedRiskSets) {
  session.Run("SURVIVAL;Lhs=dur,ended;Rhs=x1,x2;Res=ih;Keep=sv$");
  const Matrix baseline = session.NamedMatrix("COX_BSLN");
  // basehaz(centered = FALSE): 0.007059225 and 0.042593424 at t = 1 and 2.
  EXPECT_NEAR(-std::log(baseline(0, 3)), 0.007059225, 1e-8);
  EXPECT_NEAR(-std::log(baseline(1, 3)), 0.042593424, 1e-8);
  const Vector ih = session.Variable("IH");
  const Vector sv = session.Variable("SV");
  EXPECT_NEAR(std::exp(-ih[0]), sv[0], 1e-12);
  EXPECT_GT(ih[0], 0);
}

TEST_F(Survival, ProportionalHazardsRefuseWhatTheyCannotUse) {
  // A censored spell of length 0 keeps its status; a negative one is refused.
  session.Run("CREATE;t1=dur;IF(_Obsno=1)t1=0$");
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=t1,ended;Rhs=x1,x2$"), ElementsAre());
  EXPECT_THAT(session.Errors("CREATE;IF(_Obsno=2)t1=-1$\nSURVIVAL;Lhs=t1,ended;Rhs=x1,x2$"),
              ElementsAre(562));
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=dur,ended;Rhs=x1;Entry=dur$"), ElementsAre(562));
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=dur,ended;Rhs=x1;Rh2=x2$"), ElementsAre(274));
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=dur,ended;Rhs=x1,x1*x2$"), ElementsAre(451));
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=dur,ended;Rhs=x1,LOG(x2)$"), ElementsAre(451));
  EXPECT_THAT(session.Errors("CREATE;st=g+9$\nSURVIVAL;Lhs=dur,ended;Rhs=x1;Str=st$"),
              ElementsAre(258));
  // The partial likelihood does not see a constant: x1 + 1 beside x1 leaves its Hessian singular
  // but for rounding, and there is no estimate (where it gave standard errors of 1e6).
  EXPECT_THAT(session.Errors("CREATE;xa=x1+1$\nSURVIVAL;Lhs=dur,ended;Rhs=x1,xa,x2$"),
              ElementsAre(143));
  EXPECT_EQ(session.Scalar("EXITCODE"), 2);
}

TEST_F(Survival, TimeVaryingCovariatesFollowTheirLanguage) {
  // Each specification against the same covariate made by CREATE: their fits must agree.
  struct Case {
    const char* tvc;
    const char* create;
  };
  const Case cases[] = {
      {"x1*2", "x1*2"},
      {"x2:[x1>0.5]x1", "x1*(x1>0.5)+x2*(x1<=0.5)"},
      {"[x1>-1&x1<=0+x1>1]1", "((x1>-1)*(x1<=0))+(x1>1)"},
      {"x1+x2*3", "x1+x2*3"},
      {"x1/2*x2", "(x1/2)*x2"},
      {"x2*-3+x1", "-3*x2+x1"},
      {"ABS(x1-1)", "Abs(x1-1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tvc);
    session.Run(std::string("CREATE;v=") + c.create + "$");
    const Vector fixed = Fitted("SURVIVAL;Lhs=dur,ended;Rhs=x2,v$");
    const Vector varying = Fitted(std::string("SURVIVAL;Lhs=dur,ended;Rhs=x2;TVC=") + c.tvc + "$");
    EXPECT_THAT(varying, Pointwise(DoubleNear(1e-8), fixed));
  }
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=dur,ended;Rhs=x1;TVC=[x1>5&]x2$"), ElementsAre(27));
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=dur,ended;Rhs=x1;TVC=[x1>5<9]x2$"), ElementsAre(28));
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=dur,ended;Rhs=x1;TVC=x1*nothere$"), ElementsAre(486));
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=dur,ended;Rhs=x1;TVC=LOG(x1)$"), ElementsAre(674));
}

TEST_F(Survival, ProductLimitAndTestsAgreeWithR) {
  session.Run("SURVIVAL;Lhs=dur,ended;Res=ch;Keep=h$");
  EXPECT_NEAR(session.Variable("CH")[0], 0.0066889882, 1e-9);
  EXPECT_NEAR(session.Variable("CH")[4], 0.2888013139, 1e-9);
  EXPECT_NEAR(session.Variable("CH")[9], 0.7333096875, 1e-9);
  EXPECT_NEAR(session.Variable("H")[4], 0.1175257732, 1e-9);
  const std::string output = session.Run("SURVIVAL;Lhs=dur,ended;Str=g$");
  EXPECT_THAT(output, HasSubstr("Log-Rank (LM) =     33.324"));
  // Identical strata: both statistics 0, with the p-value 1.
  session.Run(
      "CREATE;t2=dur;d2=ended;st=1;IF(_Obsno>300)st=2;IF(_Obsno>300)t2=dur[-300];"
      "IF(_Obsno>300)d2=ended[-300]$");
  EXPECT_THAT(session.Run("SURVIVAL;Lhs=t2,d2;Str=st$"), HasSubstr("Prob.  1.00000"));
}

TEST_F(Survival, LifeTablesRefuseOnlyWhatTheyCannotTabulate) {
  // A largest duration of 1 is enough for ten intervals.
  session.Run("CALC;big=Max(dur)$\nCREATE;u=dur/big$");
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=u,ended$"), ElementsAre());
  EXPECT_THAT(session.Errors("CREATE;u=0$\nSURVIVAL;Lhs=u,ended$"), ElementsAre(283));
  EXPECT_THAT(session.Errors("CREATE;IF(_Obsno=3)u=-1$\nSURVIVAL;Lhs=u,ended$"), ElementsAre(562));
  EXPECT_THAT(session.Errors("CREATE;st=g;IF(g=2)st=3$\nSURVIVAL;Lhs=dur,ended;Str=st$"),
              ElementsAre(664));
  // Each interval begins where the one before it ends, as printed too.
  std::istringstream table(session.Run("CREATE;u=dur*49.75/big$\nSURVIVAL;Lhs=u,ended$"));
  std::vector<std::string> rows;
  for (std::string line; std::getline(table, line);) {
    if (line.size() > 13 && line[6] == '-' && std::isdigit(line[5])) rows.push_back(line);
  }
  ASSERT_EQ(rows.size(), 10u);
  for (size_t j = 1; j < rows.size(); ++j)
    EXPECT_EQ(rows[j].substr(0, 6), rows[j - 1].substr(7, 6));
  // ;Fill keeps the exit times in a variable of their own.
  session.Run("SURVIVAL;Lhs=dur,ended;Fill$");
  EXPECT_EQ(session.Variable("DUR")[0], 2);
  EXPECT_EQ(session.Variable("EXITTIME")[0], 1);
  // The tables count spells: weights and clusters are set aside, and the user is told.
  const std::string unweighted = session.Run("SURVIVAL;Lhs=dur,ended;Str=g$");
  const std::string weighted = session.Run("SURVIVAL;Lhs=dur,ended;Str=g;Wts=w;Cluster=g$");
  EXPECT_THAT(weighted, HasSubstr("Warning 1161: ;Wts is not applied to this model."));
  EXPECT_THAT(weighted, HasSubstr("Warning 1161: ;Cluster is not applied to this model."));
  EXPECT_THAT(weighted, HasSubstr(unweighted.substr(unweighted.find("Log-Rank"), 60)));
}

TEST_F(Survival, ParametricModelsAgreeWithR) {
  struct Case {
    const char* form;
    Vector expected;  // beta, sigma, LOGL
  };
  const Case cases[] = {
      {"Weibull", {2.6176994390, -0.3350142293, 0.4178389466, 0.7487832663, -698.4902993092}},
      {"Normal", {2.2568078519, -0.2799479497, 0.3232402288, 0.8274651472, -668.4252919620}},
      {"Logistic", {2.2391259303, -0.2854176402, 0.3497407619, 0.4794851939, -675.1657326537}},
      {"Exponential", {2.5851374190, -0.3150081357, 0.3954202976, 1, -730.5885722827}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    session.Run(std::string("SURVIVAL;Lhs=lt,ended;Rhs=one,x1,x2;Par;Model=") + c.form + "$");
    EXPECT_THAT(Concatenate(session.Estimates(), {{session.Scalar("LOGL")}}),
                Pointwise(DoubleNear(2e-5), c.expected));
  }
  // The exponential's sigma is fixed at 1.
  EXPECT_EQ(session.StandardErrors().back(), 0);

  // Generalized F with its shapes given, and the generalized gamma with its shape fixed by ;Limits:
  // their likelihoods under optim.
  session.Run("SURVIVAL;Lhs=lt,ended;Rhs=one,x1,x2;Model=F(2,3);Par$");
  EXPECT_THAT(Concatenate(session.Estimates(), {{session.Scalar("LOGL")}}),
              Pointwise(DoubleNear(2e-6),
                        Vector{2.3118993, -0.2923243, 0.3570396, 2, 3, 0.8256872, -672.8254962}));
  session.Run("SURVIVAL;Lhs=lt,ended;Rhs=one,x1,x2;Model=Gamma;Limits=2;Par$");
  EXPECT_THAT(Concatenate(session.Estimates(), {{session.Scalar("LOGL")}}),
              Pointwise(DoubleNear(2e-6),
                        Vector{1.7455176, -0.3196982, 0.3973891, 1.1015530, 2, -684.2746459}));
  EXPECT_EQ(session.Scalar("THETA"), 2);
  // ;Theta=value is read as that one ;Limits value, so it fixes the shape, with ;Fix or without.
  const double fixed = session.Scalar("LOGL");
  for (const char* given : {";Theta=2", ";Theta=2;Fix"}) {
    session.Run(std::string("SURVIVAL;Lhs=lt,ended;Rhs=one,x1,x2;Model=Gamma") + given + "$");
    EXPECT_EQ(session.Scalar("LOGL"), fixed) << given;
  }
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=lt,ended;Rhs=one,x1;Model=F(0,3)$"), ElementsAre(557));
}

TEST_F(Survival, RecordsOfASpellAddUpToTheSpell) {
  // Each spell cut in two records at half its length, with the same covariates: the records
  // enter where the one before ended, so the likelihood is that of the whole spells.
  const Vector t = session.Variable("DUR"), ended = session.Variable("ENDED"),
               x1 = session.Variable("X1"), x2 = session.Variable("X2");
  Vector et, ee, ex1, ex2;
  for (size_t i = 0; i < t.size(); ++i) {
    for (const double end : {t[i] / 2, t[i]}) {
      et.push_back(std::log(end));
      ee.push_back(ended[i]);
      ex1.push_back(x1[i]);
      ex2.push_back(x2[i]);
    }
  }
  session.Run("SURVIVAL;Lhs=lt,ended;Rhs=one,x1,x2;Model=Weibull;Par$");
  const Vector whole = Concatenate(session.Estimates(), {{session.Scalar("LOGL")}});
  session.SetVariable("ET", et);
  session.SetVariable("EE", ee);
  session.SetVariable("EX1", ex1);
  session.SetVariable("EX2", ex2);
  session.Run("SAMPLE;1-1200$\nSURVIVAL;Lhs=et,ee;Rhs=one,ex1,ex2;Model=Weibull;Pds=2;Par$");
  EXPECT_THAT(Concatenate(session.Estimates(), {{session.Scalar("LOGL")}}),
              Pointwise(DoubleNear(1e-5), whole));
  EXPECT_EQ(session.Scalar("NREG"), 600);
  // The records are not weighted, and the user is told.
  EXPECT_THAT(session.Run("CREATE;ew=1+ee$\nSURVIVAL;Lhs=et,ee;Rhs=one,ex1,ex2;Model=Weibull;Pds=2;"
                          "Wts=ew$"),
              HasSubstr("Warning 1161: ;Wts is not applied to this model."));
  EXPECT_THAT(Concatenate(session.Estimates(), {{session.Scalar("LOGL")}}),
              Pointwise(DoubleNear(1e-5), whole));
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=et,ee;Rhs=one,ex1;Model=Normal;Pds=2$"),
              ElementsAre(341));
}

TEST_F(Survival, ANormalEffectIsIntegratedOut) {
  // At these parameters, R's integral over a fine grid of the effect: -718.196328.
  session.Run(
      "SURVIVAL;Lhs=lt,ended;Rhs=one,x1,x2;Model=Weibull;Normal;Start=2.5,-0.3,0.4,0.9,0.3;"
      "Maxit=0$");
  EXPECT_NEAR(session.Scalar("LOGL"), -718.196328, 1e-5);
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=lt,ended;Rhs=one,x1;Model=Gamma;Normal$"),
              ElementsAre(558));
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=lt,ended;Rhs=one,x1;Model=W;Normal;Limits=1,200$"),
              ElementsAre(558));
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=lt,ended;Rhs=one,x1;Model=W;Normal;Select$"),
              ElementsAre(558));
}

// The effect's sign is not identified: its loading is reported positive, also where the search
// ends a rounding error below zero.
TEST(SurvivalEffect, HasAPositiveLoading) {
  Session session;
  session.Run(
      "CALC;Ran(777)$\nSAMPLE;1-800$\nCREATE;x=Rnn(0,1);lp=0.5+0.4*x+0.7*Rnn(0,1)$\n"
      "CREATE;lq=0.5+0.4*x+0.5*Rnn(0,1)+0.5*Rnn(0,1)*(-1)^Rnd(2)$\n"
      "SURVIVAL;Lhs=lq;Rhs=one,x;Model=Exponential;Normal;Hpt=20$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[2], 1);
  EXPECT_GE(b[3], 0);
  EXPECT_LT(b[3], 1e-6);
}

TEST(SelectedSurvival, SharesANormalEffectWithItsSelection) {
  // Weibull durations seen only where a probit holds; at these parameters R's integral over a
  // fine grid of the effect gives -455.132076.
  Session session;
  session.Run(
      "IMPORT;File=\"cases/survival/selected.csv\"$\nPROBIT;Lhs=sel;Rhs=one,z;Hold$\n"
      "SURVIVAL;Lhs=lt,d;Rhs=one,x;Model=Weibull;Select;Start=2,0.4,0.3,0.8,0.6,0.5,0.5;"
      "Maxit=0;Hpt=96$");
  EXPECT_NEAR(session.Scalar("LOGL"), -455.132076, 1e-5);
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=lt,d;Rhs=one,x;Model=Gamma;Select$"), ElementsAre(558));
}

// The spells not selected have no duration (the code -999): it is not used, so no warning speaks
// of it. A selected spell that misses its regressor is warned of, and SKIP leaves out that spell
// alone, keeping those not selected.
TEST(SelectedSurvival, NeedsTheDurationOnlyWhereItIsSelected) {
  Session session;
  session.Run("IMPORT;File=\"cases/survival/selected.csv\"$\nPROBIT;Lhs=sel;Rhs=one,z;Hold$");
  const std::string select = "SURVIVAL;Lhs=lt,d;Rhs=one,x;Model=Weibull;Select$";
  EXPECT_THAT(session.Run(select), testing::Not(HasSubstr("used as data")));
  session.Run("CREATE;If(_obsno<=2)x=-999$");
  const std::string used = session.Run(select);
  EXPECT_THAT(used, HasSubstr("2 observations hold the missing value code -999."));
  EXPECT_THAT(used, HasSubstr("Estimation based on N =    400"));
  session.Run("SKIP$");
  const std::string skipped = session.Run(select);
  EXPECT_THAT(skipped, testing::Not(HasSubstr("used as data")));
  EXPECT_THAT(skipped, HasSubstr("Estimation based on N =    398"));
  EXPECT_EQ(session.Scalar("NREG"), 243);  // the durations seen
}

TEST(SelectedSurvival, DescribesTheDurationAtTheMeansByItsOwnParameters) {
  // Lambda = exp(-2) and P = 1 / 0.5, whatever the selection equation and the effect's loadings:
  // the Weibull median is sqrt(ln 2) e^2.
  Session session;
  const std::string output = session.Run(
      "IMPORT;File=\"cases/survival/selected.csv\"$\nPROBIT;Lhs=sel;Rhs=one,z;Hold$\n"
      "SURVIVAL;Lhs=lt,d;Rhs=one;Model=Weibull;Select;Start=2,0.3,0.8,0.5,0.5,0.5;Maxit=0$");
  EXPECT_THAT(output, HasSubstr("Lambda       0.13534"));
  EXPECT_THAT(output, HasSubstr("P            2.00000"));
  EXPECT_THAT(output, HasSubstr("Median       6.15179"));
  EXPECT_THAT(output, HasSubstr("Time            8.70         6.15        3.96           1.67"));
}

// A share Phi(0.5 + 0.8 z) of the spells can end; the others are censored.
TEST(SplitSurvival, ReportsTheMeanProbabilityThatASpellCanEnd) {
  Session session;
  const std::string output = session.Run(R"(CALC;Ran(777)$
      SAMPLE;1-2000$
      CREATE;x=Rnn(0,1);z=Rnn(0,1);c=Rnu(0,1)<Phi(0.5+0.8*z)$
      CREATE;t=Exp(1+0.5*x+0.6*Log(-Log(Rnu(0,1))))$
      CREATE;cens=Rnu(0,30);ended=c*(t<cens);tt=ended*t+(1-ended)*cens;lt=Log(tt)$
      SURVIVAL;Lhs=lt,ended;Rhs=one,x;Model=W;Rh2=one,z$)");
  const Vector b = session.Estimates();
  const Matrix v = session.NamedMatrix("VARB");
  const Vector z = session.Variable("Z");
  double p = 0, zbar = 0;
  for (const double zi : z) {
    p += StandardNormalCdf(b[2] + b[3] * zi);
    zbar += zi;
  }
  p /= static_cast<double>(z.size());
  zbar /= static_cast<double>(z.size());
  // The delta method at the mean of z.
  const double zvz = v(2, 2) + 2 * zbar * v(2, 3) + zbar * zbar * v(3, 3);
  const double se = std::sqrt(zvz) * StandardNormalDensity(b[2] + b[3] * zbar);
  EXPECT_THAT(output, HasSubstr(format::Text("('Avg. pred. failure probability =',F8.5)", p)));
  EXPECT_THAT(output, HasSubstr("Estimates are  3 to   4 in results."));
  EXPECT_THAT(output, HasSubstr(format::Text("(A6,F14.5,F13.5)", "Split ", p, se)));
  EXPECT_NEAR(p, 0.65, 0.03);
}

// Spells that can all end leave the split without curvature: the singular matrix says why.
TEST(SplitSurvival, SaysWhenEverySpellIsSureToEnd) {
  Session session;
  session.Run(R"(CALC;Ran(777)$
      SAMPLE;1-2000$
      CREATE;x=Rnn(0,1);z=Rnn(0,1)$
      CREATE;t=Exp(1+0.5*x+0.6*Log(-Log(Rnu(0,1))))$
      CREATE;cens=Rnu(0,30);ended=t<cens;tt=ended*t+(1-ended)*cens;lt=Log(tt)$)");
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=lt,ended;Rhs=one,x;Model=W;Rh2=one,z$"),
              ElementsAre(143, 564));
  EXPECT_THAT(session.output(), HasSubstr("Splitting model producing P=1 for all obs."));
}

TEST_F(Survival, RandomParametersRefuseTheExponentialForm) {
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=lt,ended;Rhs=one,x1;Model=E;RPM;Fcn=one(n);Pds=5$"),
              ElementsAre(556));
}

// ln t = 0.5 + u(i) + 0.8 x + 0.7 e, e the log of a unit exponential, u(i) normal with standard
// deviation 0.5, in 300 spells of 4 periods, some censored: the estimates of a random constant
// fall near the truth and keep THETA and B_SRV_RP; with its spread held at 0 the model is the
// one without random parameters.
TEST(RandomParametersSurvival, RecoversARandomConstant) {
  Session session;
  std::mt19937_64 generator(2026);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  std::exponential_distribution<double> exponential(0.1);
  constexpr size_t kSpells = 1200;
  Vector x(kSpells), lt(kSpells), ended(kSpells);
  double u = 0;
  for (size_t i = 0; i < kSpells; ++i) {
    if (i % 4 == 0) u = 0.5 * normal(generator);
    x[i] = normal(generator);
    const double t = 0.5 + u + 0.8 * x[i] + 0.7 * std::log(-std::log(uniform(generator)));
    const double censored = std::log(exponential(generator));
    ended[i] = t < censored ? 1 : 0;
    lt[i] = std::min(t, censored);
  }
  session.SetVariable("X", x);
  session.SetVariable("LT", lt);
  session.SetVariable("ENDED", ended);
  const std::string out =
      session.Run("SURVIVAL;Lhs=lt,ended;Rhs=one,x;Model=W;Pds=4;RPM;Fcn=one(n);Pts=100;Halton$");
  EXPECT_THAT(out, HasSubstr("| Weibull duration model                      |"));
  const Vector b = session.Estimates();  // x, the mean of one, its spread, sigma
  const Vector se = session.StandardErrors();
  const double truth[] = {0.8, 0.5, 0.5, 0.7};
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(b[k], truth[k], 3 * se[k]) << k;
  EXPECT_EQ(session.Scalar("THETA"), b[3]);
  // In the order of ;Rhs, each with its sign reversed.
  const Matrix kept = session.NamedMatrix("B_SRV_RP");
  EXPECT_EQ(kept(0, 0), -b[1]);
  EXPECT_EQ(kept(1, 0), -b[0]);
  // PARTIALS takes the law at the means of the coefficients: the median exp(x'b) (ln 2)^sigma,
  // whose derivative in x is b_x times it.
  double effect = 0;
  for (size_t i = 0; i < kSpells; ++i) {
    effect += b[0] * std::exp(b[1] + b[0] * x[i]) * std::pow(std::log(2.0), b[3]) / kSpells;
  }
  session.Run("PARTIALS;Effects:x$");
  const size_t at = session.output().rfind("APE. Function ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::stod(session.output().substr(at + 14, 12)), effect, 1e-4);

  // ;Keep and ;Res: x'b(i) of ln t and its residual, at the coefficients of the individual.
  session.Run("SURVIVAL;Lhs=lt,ended;Rhs=one,x;Model=L;Pds=4;RPM;Fcn=one(c);Pts=20;Keep=xb;Res=e$");
  const Vector held = session.Estimates();
  for (const size_t i : {0, 5}) {
    const double index = held[1] + held[0] * x[i];
    EXPECT_NEAR(session.Variable("XB")[i], index, 1e-12) << i;
    EXPECT_NEAR(session.Variable("E")[i], lt[i] - index, 1e-12) << i;
  }
  session.Run("SURVIVAL;Lhs=lt,ended;Rhs=one,x;Model=L$");
  const Vector pooled = session.Estimates();
  EXPECT_NEAR(held[0], pooled[1], 1e-4);
  EXPECT_NEAR(held[1], pooled[0], 1e-4);
}

TEST_F(Survival, TheFittedModelPredictsTheMedianDuration) {
  session.Run("SURVIVAL;Lhs=lt,ended;Rhs=one,x1,x2;Model=Weibull;Par$");
  const FittedModel* model = FindFittedModel(session.engine());
  ASSERT_NE(model, nullptr);
  ASSERT_FALSE(model->predictions.empty());
  // exp(x'b + sigma ln ln 2)
  const Vector b = session.Estimates();
  const Vector x1 = session.Variable("X1"), x2 = session.Variable("X2");
  const Vector medians = model->predictions.mean().ForEachObservation(model->parameters);
  EXPECT_NEAR(medians[0],
              std::exp(b[0] + b[1] * x1[0] + b[2] * x2[0] + b[3] * std::log(std::log(2.0))), 1e-10);
}

TEST_F(Survival, ParametricListingsKeepTheIndexAndItsResidual) {
  session.Run(
      "SURVIVAL;Lhs=lt,ended;Rhs=one,x1;Model=Weibull;Keep=xb;Res=e;Start=2.5,0.3,0.8;Maxit=0$");
  const Vector lt = session.Variable("LT"), x1 = session.Variable("X1");
  EXPECT_NEAR(session.Variable("XB")[0], 2.5 + 0.3 * x1[0], 1e-12);
  EXPECT_NEAR(session.Variable("E")[0], lt[0] - 2.5 - 0.3 * x1[0], 1e-12);
}

TEST_F(Survival, TruncationEntersTheLikelihood) {
  // At the same parameters each spell's ln L loses ln S(L) under a lower limit L; under an upper
  // one too, the censored spells' S(t) becomes S(t) - S(U). Exponential, lambda = exp(-2.5).
  const double lambda = std::exp(-2.5);
  const auto survival = [&](double t) { return std::exp(-lambda * t); };
  session.Run("SURVIVAL;Lhs=lt,ended;Rhs=one;Model=E;Start=2.5,1;Maxit=0$");
  const double untruncated = session.Scalar("LOGL");
  session.Run("SURVIVAL;Lhs=lt,ended;Rhs=one;Model=E;Start=2.5,1;Maxit=0;Limits=0.5$");
  EXPECT_NEAR(session.Scalar("LOGL"), untruncated - 600 * std::log(survival(0.5)), 1e-6);

  session.Run("SURVIVAL;Lhs=lt,ended;Rhs=one;Model=E;Start=2.5,1;Maxit=0;Limits=0.5,200$");
  const Vector t = session.Variable("DUR");
  const Vector ended = session.Variable("ENDED");
  double expected = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const double within = survival(0.5) - survival(200);
    expected += ended[i] > 0.5 ? std::log(lambda) - lambda * t[i] + std::log(t[i])
                               : std::log(survival(t[i]) - survival(200));
    expected -= std::log(within);
  }
  EXPECT_NEAR(session.Scalar("LOGL"), expected, 1e-6);
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=lt,ended;Rhs=one;Model=E;Limits=2,3$"),
              ElementsAre(563));
  // exp(ln 30) exceeds 30 by rounding: a spell at the limit is within it.
  session.Run("CREATE;lc=Log(Min(dur,30));ec=ended;IF(dur>=30)ec=1$");
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=lc,ec;Rhs=one;Model=E;Limits=0.5,30$"), ElementsAre());
  EXPECT_TRUE(std::isfinite(session.Scalar("LOGL")));
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=lt,ended;Rhs=one;Model=E;Limits=0,1,3$"),
              ElementsAre(339));
}

TEST_F(Survival, AGompertzRegressionStartsFromTheLifeTablesFit) {
  // Durations of the hazard 0.05 exp(0.2 t), censored at 15.
  session.Run(
      "CALC;Ran(5)$\nCREATE;gt=Log(1-4*Log(Rnu(0,1)))/0.2;gd=gt<15;gt=Min(gt,15);z=Rnu(0,1)$\n"
      "SURVIVAL;Lhs=gt,gd;Model=Gompertz$");
  const double lambda = session.Scalar("LMDA"), s = session.Scalar("S");
  ASSERT_GT(lambda, 0);
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=gt,gd;Rhs=one,z;Model=Gompertz;Start=*$"),
              ElementsAre());
  const Vector from_table = Concatenate(session.Estimates(), {{session.Scalar("LOGL")}});
  session.Run("SURVIVAL;Lhs=gt,gd;Rhs=one,z;Model=Gompertz;Start=" +
              std::to_string(-std::log(lambda)) + ",0," + std::to_string(s) + "$");
  EXPECT_THAT(from_table, Pointwise(DoubleNear(1e-5),
                                    Concatenate(session.Estimates(), {{session.Scalar("LOGL")}})));
  // The proportional form lambda exp(sigma t) reads the same hazard as lambda = P, sigma = LAMBDA.
  session.Run("SURVIVAL;Lhs=gt,gd;Model=Gompertz$");
  EXPECT_THAT(session.Errors("SURVIVAL;Lhs=gt,gd;Rhs=one,z;Model=P;Start=*$"), ElementsAre());
  const Vector proportional = Concatenate(session.Estimates(), {{session.Scalar("LOGL")}});
  session.Run("SURVIVAL;Lhs=gt,gd;Rhs=one,z;Model=P;Start=" + std::to_string(std::log(s)) + ",0," +
              std::to_string(lambda) + "$");
  EXPECT_THAT(proportional, Pointwise(DoubleNear(1e-5), Concatenate(session.Estimates(),
                                                                    {{session.Scalar("LOGL")}})));
}

// From a start far away the first gradients are enormous, and so the scales that the search
// measures there, and BFGS can end up where its metric is all but singular along the gradient, at
// a point whose Hessian is not even positive definite: the search does not stop on its way down,
// where the gradient only looks small.
TEST_F(Survival, AGompertzRegressionFromAFarStartReachesTheMaximum) {
  session.Run(
      "CALC;Ran(3)$\nCREATE;z=Rnn(0,1);lam=Exp(-1+0.3*z);gt=Log(1-4*lam*Log(Rnu(0,1)))/lam;"
      "gd=gt<15;gt=Min(gt,15)$\nSURVIVAL;Lhs=gt,gd;Model=Gompertz$");
  session.Run("SURVIVAL;Lhs=gt,gd;Rhs=one,z;Model=Gompertz;Start=*$");
  const Vector near = Concatenate(session.Estimates(), {{session.Scalar("LOGL")}});
  for (const std::string start : {"-1,0,2", "2.74,1.79,0.849", "-0.331,-0.927,0.648"}) {
    SCOPED_TRACE(start);
    const std::string output =
        session.Run("SURVIVAL;Lhs=gt,gd;Rhs=one,z;Model=Gompertz;Start=" + start + "$");
    EXPECT_THAT(Concatenate(session.Estimates(), {{session.Scalar("LOGL")}}),
                Pointwise(DoubleNear(1e-5), near));
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
    // The point where the search ends is tested, and said to have converged, once.
    const std::string converged = "Iterative procedure has converged";
    const size_t first = output.find(converged);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(output.find(converged, first + 1), std::string::npos);
  }
}

TEST_F(Survival, PercentilesAreThoseOfTheDistributionAtTheMeans) {
  // The exponential at lambda = 1 and P = 1: ln 4, ln 2, ln(4/3) and -ln 0.95.
  const std::string output =
      session.Run("SURVIVAL;Lhs=lt,ended;Rhs=one;Model=E;Start=0,1;Maxit=0$");
  EXPECT_THAT(output, HasSubstr("Time            1.39         0.69        0.29           0.05"));
}

}  // namespace
}  // namespace rorode
