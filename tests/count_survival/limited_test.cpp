// The figures are those of R: from survreg, or from each model's formula with numerical
// derivatives.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "estimation/fitted_model.h"
#include "numerics/linear_algebra.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::AllOf;
using testing::DoubleNear;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pointwise;

class Limited : public testing::Test {
 protected:
  void Load(const std::string& file, int rows) {
    session.Run("IMPORT;File=\"cases/limited/" + file + "\"$\nSAMPLE;1-" + std::to_string(rows) +
                "$\nNAMELIST;X=one,x1,x2$\nCREATE;i=Trn(1,1);g=Trn(7,0)$");
  }
  void LoadHours() {
    Load("hours.csv", 700);
    session.Run("CREATE;yp=Max(0,hours-1+Sin(g));share=yp/(1+yp);less=-hours;big=1000*yp$");
  }
  void LoadWages() {
    Load("wages.csv", 900);
    session.Run(R"(NAMELIST;V=one,x1,z$
                   CREATE;yy=wage+Sin(i);y1=2+0.8*x2+1.6*Sin(i)+0.3*works*(wage-2.5)$
                   CREATE;k3=works*(1+((Cos(i)+z)>0.5))$
                   PROBIT;Lhs=works;Rhs=V;Hold$)");
  }

  // A scalar, and the last two estimates with their standard errors.
  void ExpectFit(const char* command, const char* scalar, const Vector& expected) {
    SCOPED_TRACE(command);
    session.Run(command);
    EXPECT_THAT(Concatenate(Concatenate({{session.Scalar(scalar)}},
                                        VectorView(session.Estimates()).last(2)),
                            VectorView(session.StandardErrors()).last(2)),
                Pointwise(DoubleNear(1e-5), expected));
  }

  Session session;
};

TEST_F(Limited, TheFormsOfTobitAndTheFractionalPanelAgreeWithR) {
  LoadHours();
  ExpectFit("TOBIT;Lhs=hours;Rhs=X;Limits=0.5,3;Par$", "LOGL",
            {-877.57592, -0.818735679, 1.56656665, 0.137292493, 0.0705055219});
  ExpectFit("TOBIT;Lhs=hours;Rhs=X;Robust;Par$", "LOGL",
            {-1132.31686, -0.831110542, 1.59318256, 0.130144739, 0.051319367});
  ExpectFit("TOBIT;Lhs=hours;Rhs=X;Rst=a,1.25,b,c;Par$", "LOGL",
            {-1132.92842, -0.830896814, 1.58675906, 0.128957774, 0.0499067192});
  EXPECT_EQ(session.Estimates()[1], 1.25);
  ExpectFit("TOBIT;Lhs=hours;Rhs=X;Het;Hfn=x1;Par$", "LOGL",
            {-1131.41876, 0.0482318694, 1.56847395, 0.0353574496, 0.0524336894});
  ExpectFit("TOBIT;Lhs=yp;Rhs=X;Pds=7;Par$", "LOGL",
            {-986.212487, 1.58085802, 0.703707789, 0.0604907854, 0.0998346222});
  session.Run("TOBIT;Lhs=big;Rhs=X;Pds=7$");
  EXPECT_NEAR(session.Scalar("SIGMAU"), 703.707789, 1e-2);
  ExpectFit("FRAC;Lhs=share;Rhs=x1,x2;Pds=7;Keep=p$", "LOGL",
            {267.514378, 0.00564501345, 0.180647665, 0.103784553, 0.247526172});
  EXPECT_NEAR(session.Scalar("RHO"), 0.0430946643, 1e-6);
  // The search shows the criterion that it minimises, as the results do.
  EXPECT_THAT(session.output(), HasSubstr("Status=0, F=   0.2675144D+03"));
  EXPECT_EQ(session.engine().table<FittedModelSetup>().model->record.index.size(), 5u);
  EXPECT_NEAR(Sum(session.Variable("P")), Sum(session.Variable("SHARE")), 1);
  EXPECT_THAT(Squeezed(session.Run("FRAC;Lhs=share;Rhs=x1,x2;Pds=7;Margin$")),
              HasSubstr("SHARE | Partial Standard Prob. 95% Confidence\nE[y|x] | Effect"));
}

TEST_F(Limited, TobitTestsAndFitAreTheSameInOtherUnitsAndFromAbove) {
  LoadHours();
  for (const char* command : {"TOBIT;Lhs=hours;Rhs=X$", "TOBIT;Lhs=less;Rhs=X;Upper$",
                              "CREATE;moved=100*hours+7$\nTOBIT;Lhs=moved;Rhs=X;Limits=7$"}) {
    const std::string output = Squeezed(session.Run(command));
    for (const char* line :
         {"tobit= 0.515[ 3]", "LM = 1.408[ 2]", "ANOVA based fit measure = 0.409999",
          "DECOMP based fit measure = 0.407139"}) {
      EXPECT_THAT(output, HasSubstr(line)) << command;
    }
  }
}

TEST_F(Limited, MeansIncludeTheMassAtTheLimitsAndTheWholeTail) {
  LoadHours();
  const std::string output = Squeezed(session.Run("TOBIT;Lhs=hours;Rhs=X;Limits=0.5,3;Margin$"));
  EXPECT_THAT(output, HasSubstr("Sample Point 1.6011"));
  EXPECT_THAT(output, HasSubstr("0.71899*** 0.04407"));

  session.Run(R"(TOBIT;Lhs=hours;Rhs=one,x1;Hurdle;Cor;Model=IHS;Keep=h
                      ;Start=1,0.8,1.2,0.5,0.3,0.5,0.4;Maxit=0$
                 TOBIT;Lhs=hours;Rhs=X;Keep=plain$
                 TOBIT;Lhs=hours;Rhs=X;Model=IHS;Rst=a,b,c,d,0;Keep=ihs$)");
  EXPECT_NEAR(session.Variable("H")[6], 0.530323951, 1e-8);
  EXPECT_THAT(session.Variable("IHS"), Pointwise(DoubleNear(1e-5), session.Variable("PLAIN")));
}

// R: truncation and the variance function by numerical derivatives of the mean, with the Hessian
// and the outer product as covariances; the hurdle's averages in closed form, its errors being
// uncorrelated.
TEST_F(Limited, EffectsOfTruncationTheVarianceAndTheHurdleAgreeWithR) {
  LoadHours();
  EXPECT_THAT(Squeezed(session.Run("TRUNCATION;Lhs=hours;Rhs=X;Margin$")),
              AllOf(HasSubstr("0.92545*** 0.06487"), HasSubstr("-0.53765*** 0.12327")));
  EXPECT_THAT(Squeezed(session.Run("TOBIT;Lhs=hours;Rhs=X;Het;Hfn=x1;Margin$")),
              HasSubstr("1.09266*** 0.05713"));
  const std::string hurdle =
      Squeezed(session.Run("TOBIT;Lhs=hours;Rhs=one,x2;Hurdle=one,x1;Margin$"));
  for (const char* figure : {"0.738906 1.8010 2.4190", "-0.645373", "0.365470", "-0.570750",
                             // Rounding makes no significant effect of the hurdle on E[y|y>0].
                             "X1 0.0000 0.0000 0.0000 0.0000 0.0000\n"}) {
    EXPECT_THAT(hurdle, HasSubstr(figure));
  }
}

// The observations that truncation removes have no term in the likelihood, so they are not in N.
TEST_F(Limited, TruncationCountsOnlyTheObservationsItFits) {
  LoadHours();
  const Vector hours = session.Variable("HOURS");
  const size_t used = std::ranges::count_if(hours, [](double y) { return y > 0; });
  ASSERT_LT(used, hours.size());
  for (const char* command : {"TRUNCATION;Lhs=hours;Rhs=X$", "TRUNCATION;Lhs=hours;Rhs=X;Pds=7$"}) {
    const std::string output = Squeezed(session.Run(command));
    const std::string n = std::to_string(used);
    EXPECT_THAT(output, HasSubstr("Estimation based on N = " + n + ",")) << command;
    EXPECT_EQ(session.Scalar("NREG"), used) << command;
    const auto number_after = [&](const std::string& label) {
      const size_t at = output.find(label);
      return at == output.npos ? NAN : std::stod(output.substr(at + label.size()));
    };
    EXPECT_NEAR(number_after("AIC/N = "), number_after("Inf.Cr.AIC = ") / used, 1e-3) << command;
  }
}

TEST_F(Limited, TwoStepCovariancesAgreeWithR) {
  LoadWages();
  ExpectFit("SELECT;Lhs=yy;Rhs=X;Limits$", "SIGMA0",
            {0.703827942, 0.00612716886, 0.0409850254, 0.0357994822, 0.0896774574});
  ExpectFit("SELECT;Lhs=y1,wage;Rhs=one,x2;Rh2=one,x1;Par$", "LOGL",
            {-2671.4471, 0.259026225, 0.503984802, 0.0380010552, 0.0628390459});
  ExpectFit("LOGIT;Lhs=works;Rhs=V;Hold$\nSELECT;Lhs=wage;Rhs=X$", "S",
            {1.25463494, -0.514207154, 0.804453741, 0.0506002146, 0.136381947});
  ExpectFit("LOGIT;Lhs=k3;Rhs=V;Hold$\nSELECT;Lhs=wage;Rhs=X;Choice=2;Margin$", "S",
            {1.19022205, -0.591745281, 0.339203276, 0.0747036657, 0.149933008});
  EXPECT_THAT(session.Errors("SELECT;Lhs=wage;Rhs=X;Choice=3$"), ElementsAre(644));
}

TEST_F(Limited, SelectionKeepsTheRowsWithoutAnOutcomeAndReportsRhoAsGiven) {
  LoadWages();
  session.Run(R"(CREATE;seen=wage;If(works=0)seen=-999$
                 SKIP$
                 SELECT;Lhs=seen;Rhs=X;MLE$)");
  EXPECT_NEAR(session.Scalar("LOGL"), -1217.11281668, 1e-5);
  session.Run("SELECT;Lhs=seen;Rhs=X;MLE;CML:X2=-0.512706629$");
  EXPECT_NEAR(session.Scalar("RHO"), 0.5980166, 1e-5);
  session.Run("SELECT;Lhs=seen;Rhs=X;MLE;Rst=6_b,sd,0.25$");
  EXPECT_EQ(session.Scalar("RHO"), 0.25);
}

// The held probit is the first step of every later selection model: fitting it again jointly
// with one of them leaves it as PROBIT;Hold estimated it, so the two steps do not depend on what
// ran before them.
TEST_F(Limited, SelectionByMaximumLikelihoodLeavesTheHeldProbitAsItWas) {
  LoadWages();
  session.Run("CREATE;stays=wage+(1-works)*(1+0.5*x1+Sin(3*i))$");
  const char* const two_steps[] = {"SELECT;Lhs=wage;Rhs=X$", "SELECT;Lhs=yy;Rhs=X;Limits$"};
  std::vector<Vector> before;
  for (const char* command : two_steps) {
    session.Run(command);
    before.push_back(session.Estimates());
  }
  const char* const joint[] = {
      "SELECT;Lhs=wage;Rhs=X;MLE$",
      "SELECT;Lhs=yy;Rhs=X;Limits;MLE$",
      "SELECT;Lhs=wage;Rhs=X;Hfn=x1$",
      "SELECT;Lhs=stays;Rhs=X;Rh2=X;All;MLE;Start=2,0.8,-0.5,1,0,1,0.5,0,0.7,0$",
  };
  for (const char* command : joint) {
    SCOPED_TRACE(command);
    session.Run(command);
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
    for (size_t i = 0; i < std::size(two_steps); ++i) {
      session.Run(two_steps[i]);
      EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-12), before[i])) << two_steps[i];
    }
  }
}

// Under SKIP the two steps keep the rows whose outcome and regressors are not observed, as the
// likelihood does: they are of the data set, and the probit was fitted to them.
TEST_F(Limited, TwoStepsUnderSkipKeepTheRowsWithoutAnOutcome) {
  LoadWages();
  session.Run("SELECT;Lhs=wage;Rhs=X$");
  const Vector expected = session.Estimates();
  session.Run(R"(CREATE;seen=wage;unseen=x2;If(works=0)seen=-999;If(works=0)unseen=-999$
                 SKIP$)");
  const std::string output = session.Run("SELECT;Lhs=seen;Rhs=one,x1,unseen$");
  EXPECT_THAT(output, AllOf(HasSubstr("Data set               900"),
                            testing::Not(HasSubstr("observations with missing data"))));
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-12), expected));
}

// The likelihood has no Hessian, so the bread of the sandwich is a differenced one: the inverse
// outer product of the scores would give 0.0409 and 0.0788 for sigma and rho.
TEST_F(Limited, ClusteredSelectionPutsTheInverseHessianAroundTheClusters) {
  LoadWages();
  session.Run(R"(CREATE;seen=wage;If(works=0)seen=-999$
                 CREATE;firm=Int((i-1)/9)$
                 SKIP$)");
  ExpectFit("SELECT;Lhs=seen;Rhs=X;MLE;Cluster=firm$", "LOGL",
            {-1217.11281668, 1.243505662, 0.5980166184, 0.04437857065, 0.07664566422});
  EXPECT_THAT(
      VectorView(session.StandardErrors()).first(4),
      Pointwise(DoubleNear(1e-5), {0.05398654041, 0.05249332661, 0.06870155444, 0.07807107525}));
}

TEST_F(Limited, RefusesWhatCannotBeEstimated) {
  LoadHours();
  session.Run("CREATE;rank=1+i;wt=1+x1*x1$");
  // Without weights, too few rows between the limits are too few degrees of freedom.
  const std::pair<const char*, int> cases[] = {
      {"TOBIT;Lhs=hours;Rhs=X;Limits=100$", 128},
      {"TOBIT;Lhs=hours;Rhs=X;Limits=2,1$", 96},
      {"TRUNCATION;Lhs=hours;Rhs=X;Limits=100$", 130},
      {"TRUNCATION;Lhs=hours;Rhs=X;Limits=100;Wts=wt$", 127},
      {"LOGNORMAL;Lhs=rank;Rhs=X;Limits=2.5$", 130},
      {"LOGNORMAL;Lhs=rank;Rhs=X;Limits=2.5;Wts=wt$", 127},
      {"GROUPED;Lhs=bracket;Rhs=X;Limits=1$", 47},
      {"GROUPED;Lhs=bracket;Rhs=X;Limits=1,2$", 49},
      {"GROUPED;Lhs=bracket;Rhs=X;Limits=1,3,2,4$", 652},
      {"GROUPED;Lhs=bracket,x2;Rhs=X;Rh2=one,x1;Limits=1,2$", 47},
      {"LOGNORMAL;Lhs=hours;Rhs=X$", 45},
      {"BTOBIT;Lhs=hours;Rh1=X;Rh2=X$", 54},
      {"FRAC;Lhs=share;Rhs=X$", 801},
      {"SELECT;Lhs=hours;Rhs=X$", 217},
      {"REGRESS;Lhs=hours;Rhs=X;Treatment=bracket;Rh2=one,x1$", 642},
      {"PROBIT;Lhs=x2;Rhs=one,x1;Hold$\nSELECT;Lhs=hours;Rhs=one,x1;Inst=X$", 336},
      {"SELECT;Lhs=hours,yp;Rhs=one,x1;Hfn=x1$", 642},
      {"SELECT;Lhs=hours;Rhs=one,x1;Rh2=one;All;MLE;Start=1,2$", 32},
      // The hurdle and IHS outcomes are censored at 0 from below, and another limit is not
      // dropped for that one.
      {"TOBIT;Lhs=hours;Rhs=X;Hurdle;Limit=1$", 1140},
      {"TOBIT;Lhs=hours;Rhs=X;Model=IHS;Upper$", 1140},
  };
  for (const auto& [command, message] : cases) {
    EXPECT_THAT(session.Errors(command), ElementsAre(message)) << command;
    EXPECT_GT(session.Scalar("EXITCODE"), 0) << command;
  }
  // Limits that leave no room between them are readable numbers, which the message does not deny.
  session.Errors("TRUNCATION;Lhs=hours;Rhs=X;Limits=0,0$");
  EXPECT_THAT(session.output(), HasSubstr("The lower limit must lie below the upper limit."));
  // A number that is a warning where a model goes on is an error where it stops one.
  EXPECT_THAT(session.Errors("TOBIT;Lhs=hours;Rhs=X;Start=1,1,1,0$"), ElementsAre(141));
  EXPECT_THAT(session.output(), HasSubstr("Error    141:"));
  EXPECT_GT(session.Scalar("EXITCODE"), 0);
}

TEST_F(Limited, RarerModelsRecoverTheParametersOfSimulatedData) {
  // The errors e and u have correlation 0.6; those of ys and other, 0.36; early's error has
  // correlation 0.5 with late's, whose error is e.
  session.Run(R"(SAMPLE;1-4000$
      CALC;Ran(123)$
      CREATE;x=Rnn(0,1);v=Rnn(0,1);u=Rnn(0,1);e=0.6*u+0.8*Rnn(0,1);f=0.6*u+0.8*Rnn(0,1)$
      CREATE;ys=1+x+1.5*e;y=Max(ys,0);z=(0.3+v+u)>0;other=0.5-v+f;yh=1+x+1.5*e*Exp(0.3*x)$
      CREATE;cell=1+(ys>0)+(ys>1)+(ys>2.5);hcell=1+(yh>0)+(yh>1)+(yh>2.5);y2=Max(other,0)$
      CREATE;w=v+u;joint=Max(1-0.5*w+1.5*e,0);ihs=Exp(0.5*y)-Exp(-0.5*y);both=z*ihs$
      CREATE;apart=y*((1+v+Rnn(0,1))>0);treated=ys+2*z;mover=z*ys+(1-z)*other;low=0.5*v$
      CREATE;least=Min(ys,other);most=Max(ys,other);first=ys>other;cv=0.5*Exp(0.2*v)$
      CREATE;tau=Log(1+cv*cv);logn=(6+x)*Exp(Sqr(tau)*e-tau/2);cut=Max(ys,low)$
      CREATE;xlate=Rnn(0,1);early=1+x+1.5*(0.5*e+Sqr(0.75)*Rnn(0,1));late=1+xlate+1.5*e$
      PROBIT;Lhs=z;Rhs=one,v;Hold$)");
  const std::pair<std::string, Vector> cases[] = {
      {"TOBIT;Lhs=cut;Rhs=one,x;Limits=low", {1, 1, 1.5}},
      {"TRUNCATION;Lhs=yh;Rhs=one,x;Limits=3;Upper;Het;Hfn=x", {1, 1, 0.3, 1.5}},
      {"GROUPED;Lhs=hcell;Rhs=one,x;Limits=0,1,2.5;Het;Rh2=x", {1, 1, 0.3, 1.5}},
      {"LOGNORMAL;Lhs=logn;Rhs=one,x;Limits=9;Het;Rh2=v", {6, 1, 0.2, 0.5}},
      {"TOBIT;Lhs=joint,w;Rhs=one,w;Rh2=one,v", {1, -0.5, 0, 1, 0.9, 1.2}},
      {"TOBIT;Lhs=ihs;Rhs=one,x;Model=IHS", {1, 1, 1.5, 0.5}},
      {"TOBIT;Lhs=apart;Rhs=one,x;Hurdle=one,v", {1, 1, 1.5, 1, 1}},
      {"TOBIT;Lhs=both;Rhs=one,x;Hurdle=one,v;Cor;Model=IHS;Hfv=x",
       {1, 1, 1.5, 0, 0.3, 1, 0.6, 0.5}},
      {"BTOBIT;Lhs=y,y2;Rh1=one,x;Rh2=one,v", {1, 1, 0.5, -1, 1.5, 1, 0.36}},
      {"NTOBIT;Lhs=y,y2;Rh1=one,x;Rh2=one,v", {1, 1, 0.5, -1, 1.5, 1, 0.36}},
      {"GROUPED;Lhs=cell,z;Rhs=one,x;Rh2=one,v;Limits=0,1,2.5", {1, 1, 0.3, 1, 1.5, 0.6}},
      {"SWITCH;Lhs=least;Rh1=one,x;Rh2=one,v;Cor", {1, 1, 0.5, -1, 0.36, 1.5, 1}},
      {"SWITCH;Lhs=most;Rh1=one,x;Rh2=one,v;Cor;Max;Sep=first", {1, 1, 0.5, -1, 0.36, 1.5, 1}},
      {"SELECT;Lhs=ys;Rhs=one,x;MLE;Limits", {0.3, 1, 1, 1, 1.5, 0.6}},
      {"SELECT;Lhs=y;Rhs=one,x;MLE;Tobit", {0.3, 1, 1, 1, 1.5, 0.6}},
      {"SELECT;Lhs=yh;Rhs=one,x;Hfn=x", {1, 1, 0.3, 1.5, 0.6}},
      {"SELECT;Lhs=mover;Rhs=one,x;Rh2=one,v;All;MLE;Start=0,0,1,0,0,0,1,0",
       {0.3, 1, 1, 1, 0.5, -1, 1, 0.6, 1.5, 0.6}},
      {"REGRESS;Lhs=treated;Rhs=one,x;Treatment=z;Rh2=one,v", {0.3, 1, 1, 1, 2, 1.5, 0.6}},
      {"SELECT;Lhs=early,late;Rhs=one,x;Rh2=one,xlate", {1, 1, 1.5, 0.5, 0.6}},
  };
  for (const auto& [command, truth] : cases) {
    SCOPED_TRACE(command);
    session.Run(command + ";Par;Margin;Keep=fit$");
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
    if (command.ends_with("TOBIT;Lhs=y,y2;Rh1=one,x;Rh2=one,v")) {
      EXPECT_THAT(session.output(), HasSubstr("|          Disturbance Variances and Correlation"));
    }
    const Vector errors = session.StandardErrors();
    ASSERT_EQ(errors.size(), truth.size());
    for (size_t j = 0; j < truth.size(); ++j) {
      EXPECT_NEAR(session.Estimates()[j], truth[j], std::min(3.5 * errors[j], 0.4)) << j;
    }
  }

  // The movers and stayers model reads ;Start as b1, sigma1, rho1, b0, sigma0, rho0, and starts its
  // correlations within (-0.9, 0.9), after the held probit.
  session.Run("SELECT;Lhs=mover;Rhs=one,x;Rh2=one,v;All;MLE;Start=1,2,3,.95,4,5,6,-.2;Maxit=0$");
  const Vector start = session.Estimates();
  ASSERT_EQ(start.size(), 10u);
  EXPECT_THAT(VectorView(start).subspan(2),
              Pointwise(DoubleNear(1e-15), Vector{1, 2, 4, 5, 6, -0.2, 3, 0.9}));

  // The attrition model sets only its own reserved scalars.
  session.Run("REGRESS;Lhs=early;Rhs=one,x$");
  const double r_squared = session.Scalar("RSQRD"), count = session.Scalar("NREG");
  session.Run("SELECT;Lhs=early,late;Rhs=one,x;Rh2=one,xlate$");
  EXPECT_EQ(session.Scalar("RSQRD"), r_squared);
  EXPECT_EQ(session.Scalar("NREG"), count);
  EXPECT_NEAR(session.Scalar("RHO12"), 0.5, 0.1);

  // Grouped data with selection start from two regressions, which share one box and one table.
  const std::string shown =
      Squeezed(session.Run("GROUPED;Lhs=cell,z;Rhs=one,x;Rh2=one,v;Limits=0,1,2.5;OLS$"));
  const auto occurrences = [&](std::string_view text) {
    size_t found = 0;
    for (size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) {
      ++found;
    }
    return found;
  };
  EXPECT_EQ(occurrences("least squares regression"), 1u);
  EXPECT_EQ(occurrences("Parameters = 4"), 1u);
  EXPECT_EQ(occurrences("Selection Equation"), 2u);
}

// The tobit with an endogenous regressor concentrates the variance of the regression's error: the
// variances and the correlation that it reports are those of its estimates, not of least squares,
// and its standard errors allow for that variance being estimated.
TEST_F(Limited, TheJointTobitReportsTheVariancesOfItsOwnEstimates) {
  session.Run(R"(SAMPLE;1-500$
      CALC;Ran(321)$
      CREATE;v=Rnn(0,1);u=Rnn(0,1);w=1+0.8*v+u;y=Max(0.5+0.6*w+0.4*u+Rnn(0,1),0)$)");
  const std::string shown = session.Run("TOBIT;Lhs=y,w;Rhs=one,w;Rh2=one,v;Par$");
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 6u);
  const Vector w = session.Variable("W"), v = session.Variable("V");
  double second = 0;
  for (size_t i = 0; i < w.size(); ++i) second += std::pow(w[i] - b[2] - b[3] * v[i], 2);
  second /= static_cast<double>(w.size());
  const double first = b[5] * b[5] + b[4] * b[4] * second;
  const auto line = [](const char* name, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%-18s%12.4f", name, value);
    return std::string(text);
  };
  EXPECT_THAT(shown, HasSubstr(line("Sigma-squared(1) =", first)));
  EXPECT_THAT(shown, HasSubstr(line("Sigma-squared(2) =", second)));
  EXPECT_THAT(shown, HasSubstr(line("Rho              =", b[4] * std::sqrt(second / first))));
  // The outer product of the scores of the whole likelihood, in which that variance is a parameter
  // too, from R; its block of the other parameters.
  EXPECT_THAT(session.StandardErrors(),
              Pointwise(DoubleNear(1e-5), Vector{0.0830636304, 0.0662243326, 0.0449131285,
                                                 0.0464428849, 0.0793217178, 0.038689907}));
}

// The treatment joins the regression, last, and its own probit is fitted first; the regression by
// two steps only starts the model, whose variance is constant and whose treatment selects nothing.
TEST_F(Limited, TheTreatmentEffectsModelIsTheRegressionWithItsTreatmentLast) {
  session.Run(R"(SAMPLE;1-1500$
      CALC;Ran(321)$
      CREATE;x=Rnn(0,1);v=Rnn(0,1);u=Rnn(0,1);e=0.6*u+0.8*Rnn(0,1)$
      CREATE;z=(0.3+v+u)>0;treated=1+x+2*z+1.5*e$)");
  const std::string model = "REGRESS;Lhs=treated;Rhs=one,x;Treatment=z;Rh2=one,v";
  const std::string shown = Squeezed(session.Run(model + ";Margin;Keep=fit$"));
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  EXPECT_THAT(shown, HasSubstr("Treatment Effects Regression Model"));
  EXPECT_THAT(shown, HasSubstr("ML Estimates of Treatment Effects Model"));
  EXPECT_THAT(shown, testing::Not(HasSubstr("Indirect effects in LAMBDA")));
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 7u);
  // The fit is E[y | z] = x'b + rho sigma lambda, with lambda the treated's or the untreated's.
  const Vector x = session.Variable("X"), v = session.Variable("V"), z = session.Variable("Z");
  const Vector fit = session.Variable("FIT");
  for (size_t i = 0; i < fit.size(); i += 97) {
    const double index = b[0] + b[1] * v[i];
    const double density = std::exp(-index * index / 2) / std::sqrt(2 * M_PI);
    const double below = std::erfc(-index / std::sqrt(2.0)) / 2;
    const double lambda = z[i] == 1 ? density / below : -density / (1 - below);
    EXPECT_NEAR(fit[i], b[2] + b[3] * x[i] + b[4] * z[i] + b[5] * b[6] * lambda, 1e-6) << i;
  }

  // A variance function is no part of it; restrictions count the treatment among the regressors.
  session.Run(model + ";Hfn=x$");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-9), b));
  session.Run(model + ";Rst=a0,a1,b0,b1,2,s,r$");
  EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  EXPECT_EQ(session.Estimates()[4], 2);
}

}  // namespace
}  // namespace rorode
