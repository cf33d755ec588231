// The figures are those of R, from each model's formula with numerical derivatives.
#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <tuple>

#include "estimation/held_equation.h"
#include "numerics/linear_algebra.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pointwise;

// Each test starts with the 900 choices and a held probit of y, which the commands with ;Selection
// and ;ZIO take as their first step.
class Ordered : public testing::Test {
 protected:
  Ordered() {
    // part is the stratum, 1 or 2. full is 0 just where mode=0 and dum=1, and marks the censored
    // rows when it is the second outcome. e is the endogenous regressor of IVOP.
    session.Run(R"(IMPORT;File="cases/choice/choices.csv"$
                   SAMPLE;1-900$
                   NAMELIST;X=one,x1,x2$
                   CREATE;w=1+dum+mode;part=1+dum;full=1-(mode=0)*dum;e=x2+dum+x1*x1/4$
                   PROBIT;Lhs=y;Rhs=one,x1,dum;Hold$)");
  }

  Session session;
};

TEST_F(Ordered, EveryFormAgreesWithR) {
  struct Case {
    const char* command;
    double log_likelihood;
    double last_estimate;
    double last_error;
  };
  // The row with seen puts -999 where y=0 and turns SKIP on, and must still give the figures of
  // the row before it. The panel row has to stay last: RESET and its IMPORT replace the data that
  // the other rows use.
  const Case cases[] = {
      {"ORDERED;Lhs=grade;Rhs=X;ExtremeValue", -1083.18140, 1.77363, 0.07266},
      {"ORDERED;Lhs=grade;Rhs=X;Gompertz", -1084.36977, 1.83703, 0.07631},
      {"ORDERED;Lhs=grade;Rhs=X;Model=Arctangent", -1073.54751, 2.25980, 0.10015},
      {"ORDERED;Lhs=grade;Rhs=X;Wts=w", -1065.10791, 1.63259, 0.06487},
      {"ORDERED;Lhs=grade;Rhs=X;Het;Hfn=dum", -1071.06127, 1.65917, 0.08134},
      {"ORDERED;Lhs=grade;Rhs=X;Str=part", -1059.26125, 1.41878, 0.08099},
      {"ORDERED;Lhs=grade;Rhs=X;HO1=dum", -1060.01281, -0.28310, 0.06175},
      {"OLOGIT;Lhs=grade;Rhs=X;HO2=one,dum", -1059.08324, -0.28605, 0.06409},
      {"ORDERED;Lhs=grade,full;Rhs=X", -1031.46738, 1.59524, 0.06520},
      {"ORDERED;Lhs=grade;Rhs=X;Selection", -1009.20803, -0.63420, 0.14333},
      {R"(CREATE;seen=y*grade-999*(1-y)$
          SKIP$
          ORDERED;Lhs=seen;Rhs=X;Selection)",
       -1009.20803, -0.63420, 0.14333},
      {"ORDERED;Lhs=grade;Rhs=X;Selection;All", -1562.57626, 0.00713, 0.05356},
      {"ORDERED;Lhs=grade,mode;Rh1=X;Rh2=one,x1", -2022.85942, 0.00580, 0.04103},
      {"PCOR;Lhs=grade;Rhs=mode", -2205.05296, -0.16111, 0.04057},
      {"IVOP;Lhs=grade,e;Rhs=one,x1;Inst=X", -1934.10585, 0.52416, 0.03572},
      {R"(RESET$
          IMPORT;File="cases/choice/panel.csv"$
          CREATE;third=3*int(id/3);level=y+(id=third)+(x2>.5)$
          ORDERED;Lhs=level;Rhs=one,x1,x2;Pds=5)",
       -772.60259, 1.33411, 0.13404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The options are appended to the text, so in a row of several commands they belong to the
    // last one.
    session.Run(std::string(c.command) + ";Parameters;Margin;Crosstab$");
    EXPECT_NEAR(session.Scalar("LOGL"), c.log_likelihood, 1e-4);
    EXPECT_NEAR(session.Estimates().back(), c.last_estimate, 5e-5);
    EXPECT_NEAR(session.StandardErrors().back(), c.last_error, 2e-5);
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  }
}

// With no spread, the means of the coefficients that move with DUM make the ordered probit of
// DUM, X1 and their product, whose probabilities R gives; so do the tables of ;Crosstab, which
// has no table of the interval that holds the index.
TEST_F(Ordered, RandomThresholdsWithMovingMeansPredictAsR) {
  // In ;Rst, b0, b1, a1 and a2 are the means, the four zeros hold the spreads of these at nothing,
  // and d1 and d2 move the means of b0 and b1 with DUM. Without spread the draws have no effect,
  // so five points are enough.
  session.Run(
      "ORDERED;Lhs=grade;Rhs=one,x1;RTM;RPM=dum;Pds=5;Pts=5;Rst=b0,b1,a1,a2,0,0,0,0,d1,d2;"
      "Prob=pp;Crosstab$");
  EXPECT_NEAR(session.Scalar("LOGL"), -1117.54647, 1e-5);
  EXPECT_THAT(VectorView(session.Variable("PP")).first(3),
              Pointwise(DoubleNear(1e-5), {0.283453038, 0.428045152, 0.302419412}));
  const std::string& out = session.output();
  EXPECT_THAT(out, HasSubstr("|    0   |# 194|    3|   41|   18*  256|\n"
                             "+--------+-----+-----+-----+-----*-----+\n"
                             "|    1   |   97|#   5|   59|   49*  210|"));
  // This is from another table than the rows above: there the first column already holds
  // 194+97=291, more than the total of 256 here.
  EXPECT_THAT(out, HasSubstr("|    3   |   36|   42|   56|#  79*  213|\n"
                             "**********************************\n"
                             "|  Total |  256|  210|  220|  214*  900|"));
  EXPECT_THAT(out, testing::Not(HasSubstr("interval containing xb")));
}

TEST_F(Ordered, TestsAgreeWithR) {
  EXPECT_THAT(Squeezed(session.Run("OLOGIT;Lhs=grade;Rhs=x1,x2,one,dum;Brant$")),
              HasSubstr("Chi squared test statistic = 1.07566"));
  session.Run("ORDERED;Lhs=grade,mode;Rh1=one;Rh2=one$");
  EXPECT_NEAR(session.Scalar("CSQRD"), 80.59692, 1e-5);
}

TEST_F(Ordered, TheRestrictedModelIsThatOfAConstantAlsoUnderCensoring) {
  session.Run("ORDERED;Lhs=grade,full;Rhs=one$");
  // to_string gives six decimals and nine characters keep three of them, as in -1234.567, so the
  // text matches however many further digits are printed.
  const std::string restricted = std::to_string(session.Scalar("LOGL")).substr(0, 9);
  const std::string output = Squeezed(session.Run("ORDERED;Lhs=grade,full;Rhs=X;Str=part$"));
  EXPECT_THAT(output, HasSubstr("Restricted log likelihood " + restricted));
  // The four degrees of freedom are the two slopes and the two further cut points of the second
  // stratum; the restricted model has neither.
  EXPECT_THAT(output, HasSubstr("Chi squared [ 4]"));
}

TEST_F(Ordered, IndicatorsAsSharesAndCutPointsAreTheSameModel) {
  session.Run("ORDERED;Lhs=grade;Rhs=x1,one,x2;Parameters$");
  // Saved before the second fit. The order is that of the command: x1, the constant, x2, then the
  // two free cut points.
  const Vector b = session.Estimates();
  session.Run(R"(CREATE;p0=(grade=0);p1=(grade=1);p2=(grade=2);p3=(grade=3)$
                 ORDERED;Lhs=p0,p1,p2,p3;Rhs=x1,one,x2;Parameters;Renormalize$)");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-6), b));
  // Renormalized, the constant gives way to a first cut point of its own. The lowest outcome has
  // the index below 0, so that cut is -b[1] and the others move down by b[1] as well.
  EXPECT_THAT(session.NamedMatrix("LASTBETA").column(0),
              Pointwise(DoubleNear(1e-6), Vector{b[0], b[2], -b[1], b[3] - b[1], b[4] - b[1]}));
}

TEST_F(Ordered, AConstantAloneGivesTheSampleSharesAndHazards) {
  session.Run("ORDERED;Lhs=grade;Rhs=one;Hazard;Endpoints=0,2,3,7;List;Keep=best;Prob=p$");
  // Each hazard is the share leaving among those still there, divided by the width of the
  // interval. 256 of 900 leave in 0 to 2, 210 of the remaining 644 in 2 to 3, and 221 of the
  // remaining 434 in 3 to 7. The last outcome has no upper endpoint and repeats the rate before
  // it.
  EXPECT_THAT(session.NamedMatrix("HAZARD").column(0),
              Pointwise(DoubleNear(1e-7),
                        Vector{256.0 / 900 / 2, 210.0 / 644, 221.0 / 434 / 4, 221.0 / 434 / 4}));
  // After the four probabilities come the observed outcome, 1, and the predicted one, 0, which has
  // the largest share. The same observation gives BEST=0 and P=210/900 below.
  EXPECT_THAT(ToVector(session.NamedMatrix("OPM_PFIT").row(0)),
              Pointwise(DoubleNear(1e-7),
                        Vector{256 / 900.0, 210 / 900.0, 221 / 900.0, 213 / 900.0, 1, 0, 1, 1}));
  EXPECT_EQ(session.Variable("BEST")[0], 0);
  EXPECT_NEAR(session.Variable("P")[0], 210 / 900.0, 1e-7);
}

TEST_F(Ordered, SelectionIgnoresUnselectedOutcomesAndUpdatesTheHeldProbit) {
  session.Run(R"(CREATE;seen=grade;If(y=0)seen=-999$
                 ORDERED;Lhs=seen;Rhs=X;Selection;List$)");
  // The same rho as in the table of cases, where grade itself is the outcome: the -999 in the
  // unselected rows must not enter, here without SKIP.
  EXPECT_NEAR(session.Scalar("RHO"), -0.63420, 5e-5);
}

// The held probit is the first step of every later two-step model: the joint fits leave it as
// PROBIT;Hold (or LOGIT;Hold) estimated it, so what follows does not depend on what ran before.
TEST_F(Ordered, TheJointFitsLeaveTheHeldEquationAsItWasFitted) {
  for (const char* hold :
       {"PROBIT;Lhs=y;Rhs=one,x1,dum;Hold$", "LOGIT;Lhs=y;Rhs=one,x1,dum;Hold$"}) {
    SCOPED_TRACE(hold);
    session.Run(hold);
    // A copy and not a reference, as the joint fits below could change the held equation itself.
    const HeldSelectionEquation before = *FindHeldEquation(session.engine());
    session.Run("SELECT;Lhs=x2;Rhs=one,x1$");
    const Vector b = session.Estimates();
    const Vector errors = session.StandardErrors();
    for (const char* joint :
         {"ORDERED;Lhs=grade;Rhs=X;Selection$", "ORDERED;Lhs=grade;Rhs=X;Selection;All$",
          "ORDERED;Lhs=grade;Rhs=X;ZIO;Cor$"}) {
      SCOPED_TRACE(joint);
      session.Run(joint);
      EXPECT_EQ(session.Scalar("EXITCODE"), 0);
      const HeldSelectionEquation& held = *FindHeldEquation(session.engine());
      EXPECT_EQ(held.kind, before.kind);
      EXPECT_EQ(held.coefficients, before.coefficients);
      // The two-step model is run again because its errors also rest on parts of the held equation
      // that the two comparisons above do not look at.
      session.Run("SELECT;Lhs=x2;Rhs=one,x1$");
      EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-12), b));
      EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-12), errors));
    }
  }
}

// ;CKR=matrix takes the place of the covariance of all the parameters, in the logit as in the
// ordered models, and only if it is of their order.
TEST_F(Ordered, AGivenCovarianceReplacesTheEstimatedOneOnlyIfItFits) {
  // The number is the count of parameters: three coefficients for the logit, and two free cut
  // points more for the four grades.
  const std::pair<std::string, int> cases[] = {{"LOGIT;Lhs=y;Rhs=X", 3},
                                               {"ORDERED;Lhs=grade;Rhs=X", 5}};
  for (const auto& [model, parameters] : cases) {
    SCOPED_TRACE(model);
    session.Run(model + "$");
    const Vector errors = session.StandardErrors();
    session.Run("MATRIX;given=Init(" + std::to_string(parameters) + "," +
                std::to_string(parameters) + ",0);small=Iden(2)$");
    // With .01 on the diagonal each standard error becomes sqrt(.01)=.1, whatever the model
    // estimated.
    session.Run("MATRIX;given=given+.01*Iden(" + std::to_string(parameters) + ")$");
    EXPECT_THAT(session.Run(model + ";CKR=given$"),
                HasSubstr("Replaced matrix for subsequent computations"));
    EXPECT_THAT(session.StandardErrors(), Each(DoubleNear(0.1, 1e-12)));
    EXPECT_THAT(session.Run(model + ";CKR=small$"),
                HasSubstr("SMALL    is the wrong matrix in ;CKR=matrix"));
    // The 2 by 2 matrix is refused with a message, and the fit keeps its own errors.
    EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-12), errors));
  }
}

TEST_F(Ordered, BadDataAndOptionsAreRefused) {
  // Each variable breaks one rule of an outcome or a stratum: gap is 0 or 2 and never 1, minus
  // starts at -1, none has one value only, and holes is 1 or 3 without a 2.
  session.Run(R"(CREATE;gap=2*dum;minus=grade-1;many=50*dum;none=0;half=grade/2;holes=1+2*dum$
                 CREATE;five=grade+dum$)");
  // The order matters for ;QMV: the first such row runs before XR and XM exist, the second defines
  // them. In the ;Start of the selection model the ninth value is the correlation, and 1 is out of
  // its range.
  const std::pair<const char*, int> cases[] = {
      {"ORDERED;Lhs=gap;Rhs=X", 715},
      {"ORDERED;Lhs=minus;Rhs=X", 311},
      {"ORDERED;Lhs=many;Rhs=X", 347},
      {"ORDERED;Lhs=none;Rhs=X", 128},
      {"ORDERED;Lhs=grade,gap;Rhs=X", 592},
      {"ORDERED;Lhs=grade,none;Rhs=X", 593},
      {"ORDERED;Lhs=grade,full;Rhs=X;Pds=5", 591},
      {"ORDERED;Lhs=grade;Rhs=X;HO1=one", 591},
      {"ORDERED;Lhs=grade;Rhs=X;Str=holes", 594},
      {"ORDERED;Lhs=grade;Rhs=X;Start=0,0,0,1,.5", 43},
      {"ORDERED;Lhs=grade;Rhs=X;Hazard;Endpoints=1,2,2,3", 348},
      {"ORDERED;Lhs=grade;Rhs=X;Selection;DFE=holes", 451},
      {"ORDERED;Lhs=grade;Rhs=X;Selection;Start=0,0,0,1,2,0,0,0,1", 142},
      {"ORDERED;Lhs=grade;Rhs=X;QMV", 789},
      {"NAMELIST;XR=X$\nNAMELIST;XM=X$\nORDERED;Lhs=five;Rhs=X;QMV", 699},
      {"ORDERED;Lhs=half,mode;Rh1=X;Rh2=X", 715},
      {"ORDERED;Lhs=y,dum;Rh1=X;Rh2=X", 715},
      {"ORDERED;Lhs=grade,mode;Rh1=X;Rh2=X;Keep=a", 715},
      {"IVOP;Lhs=grade;Rhs=X;Inst=X", 1112},
      {"ORDERED;Lhs=grade;Rhs=X;RPM", 694},
  };
  for (const auto& [command, number] : cases) {
    EXPECT_FALSE(session.Errors(std::string(command) + "$").empty()) << command;
    // The blank before the number and the colon after it keep 43 from being found within a longer
    // number.
    EXPECT_THAT(session.output(), HasSubstr(" " + std::to_string(number) + ": ")) << command;
  }
  // The fixture holds a probit, which must go before the refusal for want of one can be seen.
  DropHeldEquation(session.engine());
  EXPECT_THAT(session.Errors("ORDERED;Lhs=grade;Rhs=X;ZIO$"), ElementsAre(217));
}

class SimulatedOrdered : public testing::Test {
 protected:
  void Simulate(size_t rows) {
    // The variance of e is .36+.64=1 and its correlation with u, the disturbance of d, is .6. ys
    // and ds are kept next to y and d so that a test can shift them and cut them again.
    session.Run("CALC;Ran(4321)$\nSAMPLE;1-" + std::to_string(rows) + R"($
                CREATE;x=Rnn(0,1);z=Rnn(0,1);v=Rnn(0,1);u=Rnn(0,1);e=.6*u+.8*Rnn(0,1)$
                CREATE;ys=.8+x+e;y=(ys>0)+(ys>.8)+(ys>1.6);ds=.5+z+u;d=(ds>0)$)");
  }

  // truth follows the order of the estimates. The limit of .25 on the errors keeps an imprecise
  // fit from passing. A parameter that is held has an error of zero and must then be met exactly.
  void ExpectRecovered(const Vector& truth) {
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
    const Vector b = session.Estimates();
    const Vector errors = session.StandardErrors();
    ASSERT_EQ(b.size(), truth.size());
    for (size_t j = 0; j < b.size(); ++j) {
      EXPECT_NEAR(b[j], truth[j], 3.3 * errors[j]) << "parameter " << j;
      EXPECT_LT(errors[j], 0.25) << "parameter " << j;
    }
  }

  Session session;
};

TEST_F(SimulatedOrdered, ZeroInflation) {
  Simulate(2000);
  // The probit is of some, not of d: a zero in y can come from either equation. The joint fit
  // therefore has to find the .5 and 1 of d from start values that belong to another outcome.
  session.Run(R"(CREATE;y=y*d;some=(y>0)$
                 PROBIT;Lhs=some;Rhs=one,z;Hold$
                 ORDERED;Lhs=y;Rhs=one,x;ZIO;Cor;List;Margin$)");
  ExpectRecovered({0.8, 1, 0.8, 1.6, 0.5, 1, 0.6});
  EXPECT_NEAR(Sum(session.NamedMatrix("OPM_PFIT").row(0).first(4)), 1, 1e-12);
  session.Run("ORDERED;Lhs=y;Rhs=one,x;ZIO$");
  EXPECT_EQ(session.Scalar("RHO"), 0);
}

TEST_F(SimulatedOrdered, Treatment) {
  Simulate(2000);
  // y is cut again after the effect of -.7 is added, at 0 and .8 only, so one free cut point is
  // left.
  session.Run(R"(CREATE;ys=ys-.7*d;y=(ys>0)+(ys>.8)$
                 PROBIT;Lhs=d;Rhs=one,z;Hold$
                 ORDERED;Lhs=y;Rhs=one,x,d;Selection;All$)");
  EXPECT_THAT(session.output(), HasSubstr("Treatment Effects Model: Treatment=D"));
  ExpectRecovered({0.8, 1, -0.7, 0.8, 0.5, 1, 0.6});
}

TEST_F(SimulatedOrdered, FixedEffectsWithSelection) {
  Simulate(2000);
  session.Run(R"(CREATE;id=Trn(400,0);ys=ys+.3*id;y=(ys>0)+(ys>.8)+(ys>1.6)$
                 CREATE;ds=ds-.2*id;d=(ds>0)$
                 PROBIT;Lhs=d;Rhs=one,z;Hold$
                 ORDERED;Lhs=y;Rhs=one,x;Selection;DFE=id;Margin$)");
  // id runs from 1 to 5 in blocks of 400 rows, with mean 3. The constants to recover are those at
  // the mean effect: .8+.3*3=1.7 and .5-.2*3=-.1.
  ExpectRecovered({1.7, 1, 0.8, 1.6, -0.1, 1, 0.6});
}

TEST_F(SimulatedOrdered, BothEstimatorsOfAnEndogenousRegressor) {
  Simulate(2000);
  // w depends on z, which is not in the equation of y, and on 2*u, which gives it a standard
  // deviation of 2 and a correlation of .6 with e.
  session.Run(R"(CREATE;w=3+.4*z+2*u;ys=ys-.3*w;y=(ys>0)+(ys>.8)+(ys>1.6)$
                 IVOP;Lhs=y,w;Rhs=one,x;Inst=one,x,z$)");
  ExpectRecovered({0.8, 1, -0.3, 0.8, 1.6, 0.6});
  EXPECT_NEAR(session.Scalar("SIGMA"), 2, 0.1);
  // With one instrument the two are the same estimator, and their errors agree in large samples.
  const Vector b = session.Estimates();
  const Vector errors = session.StandardErrors();
  // w stands before x here, yet the estimates are compared place by place with those above: its
  // coefficient follows the exogenous ones wherever ;Rhs lists it.
  session.Run("IVOP;Lhs=y,w;Rhs=one,w,x;Inst=one,x,z;2Step$");
  EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-5), b));
  for (size_t j = 0; j < b.size(); ++j)
    EXPECT_NEAR(session.StandardErrors()[j] / errors[j], 1, 0.05);
}

TEST_F(SimulatedOrdered, Misreporting) {
  Simulate(4000);
  // Where d=0 the answer is 2 or 3 by the sign of ms, whatever ys says. The disturbance of ms has
  // variance .16+.84=1 and correlation -.4 with u.
  session.Run(R"(CREATE;y=y+(ys>2.4);ms=v-.4*u+Sqr(.84)*Rnn(0,1);If(d=0)y=2+(ms>0)$
                 NAMELIST;XR=one,z$
                 NAMELIST;XM=one,v$
                 MATRIX;BR=[1/.5];BM=[0/.5]$
                 ORDERED;Lhs=y;Rhs=one,x$
                 ORDERED;Lhs=y;Rhs=one,x;QMV$)");
  // The order is the three slopes, the cut points .8, 1.6 and 2.4, the two correlations, and the
  // three constants .8, .5 and 0.
  ExpectRecovered({1, 1, 1, 0.8, 1.6, 2.4, 0.6, -0.4, 0.8, 0.5, 0});
  session.Run("MATRIX;B0QMV=B$\nORDERED;Lhs=y;Rhs=one,x;QMV;RhoRY=.6;RhoRM=-.4$");
  // The two held correlations are passed as their own truth, since their errors are zero and
  // rounding alone would fail them; the first is checked within 1e-12 below.
  ExpectRecovered(
      {1, 1, 1, 0.8, 1.6, 2.4, session.Estimates()[6], session.Estimates()[7], 0.8, 0.5, 0});
  EXPECT_NEAR(session.Estimates()[6], 0.6, 1e-12);
  // B0QMV serves one fit and is gone afterwards, so a later model cannot start from it unnoticed.
  EXPECT_ANY_THROW(session.NamedMatrix("B0QMV"));
  // ;Rst fixes a correlation as the table shows it, as ;RhoRY does.
  session.Run("ORDERED;Lhs=y;Rhs=one,x$\nORDERED;Lhs=y;Rhs=one,x;QMV;RhoRY=.5$");
  const double with_rho = session.Scalar("LOGL");
  // 6_b, .5 and 4_c fill 6+1+4=11 places, so the .5 falls on the seventh, the correlation that
  // ;RhoRY holds.
  session.Run("ORDERED;Lhs=y;Rhs=one,x$\nORDERED;Lhs=y;Rhs=one,x;QMV;Rst=6_b,.5,4_c$");
  EXPECT_NEAR(session.Estimates()[6], 0.5, 1e-12);
  EXPECT_NEAR(session.Scalar("LOGL"), with_rho, 1e-7);
  EXPECT_THAT(
      session.Errors("ORDERED;Lhs=y;Rhs=one,x$\nORDERED;Lhs=y;Rhs=one,x;QMV;Rst=6_b,1,4_c$"),
      ElementsAre(142));
  session.Run(R"(CREATE;row=Trn(1,1);If(row<=10)v=-999$
                 ORDERED;Lhs=y;Rhs=one,x$
                 ORDERED;Lhs=y;Rhs=one,x;QMV$)");
  // The ten rows without v, a regressor in XM, are left out of the 4000.
  EXPECT_EQ(session.Scalar("NREG"), 3990);
}

// Of a panel, the three constants are random effects of the individual.
TEST_F(SimulatedOrdered, MisreportingWithRandomConstants) {
  // Each individual has four rows. The lines with id[-1] carry the first row's effects down, so
  // that the four share ay, ar and am.
  session.Run(R"(CALC;Ran(777)$
                 SAMPLE;1-800$
                 CREATE;id=Trn(4,0);x=Rnn(0,1);z=Rnn(0,1);v=Rnn(0,1);u=Rnn(0,1);e=.6*u+.8*Rnn(0,1)$
                 CREATE;ay=Rnn(0,.5);ar=Rnn(0,.5);am=Rnn(0,.5)$
                 CREATE;If(id=id[-1]) | ay=ay[-1];ar=ar[-1];am=am[-1]$
                 CREATE;ys=.8+ay+x+e;y=(ys>0)+(ys>.8)+(ys>1.6)+(ys>2.4);ds=.5+ar+z+u;d=(ds>0)$
                 CREATE;ms=am+v-.4*u+Sqr(.84)*Rnn(0,1);If(d=0)y=2+(ms>0)$
                 NAMELIST;XR=one,z$
                 NAMELIST;XM=one,v$)");
  // ln L at given parameters, against the same likelihood integrated by a product Gauss-Hermite
  // rule of 14 points a dimension: the correlated effects, then the independent ones.
  session.Run(
      "MATRIX;B0QMV=[1,1,1,.8,1.6,2.4,1.2,-.8,.8,.5,0,.5,.4,.3,.1,-.2,.15]$\n"
      "ORDERED;Lhs=y;Rhs=one,x;QMV;Pds=4;Halton;Pts=1000;Cor;Maxit=0$");
  EXPECT_NEAR(session.Scalar("LOGL"), -979.29884, 0.05);
  EXPECT_THAT(session.output(), HasSubstr("Gma(r,m)"));
  EXPECT_THAT(session.output(), HasSubstr("Implied correlation matrix of random parameters"));
  session.Run(
      "MATRIX;B0QMV=[1,1,1,.8,1.6,2.4,1.2,-.8,.8,.5,0,.5,.4,.3]$\n"
      "ORDERED;Lhs=y;Rhs=one,x;QMV;Pds=4;Halton;Pts=1000;Maxit=0$");
  // Three values fewer than above: 11 parameters and 3 standard deviations, without the 3 terms
  // for the correlations. ;Maxit=0 keeps the fit at these values, and the tolerance allows for the
  // simulation.
  EXPECT_NEAR(session.Scalar("LOGL"), -978.19559, 0.05);
  EXPECT_ANY_THROW(session.NamedMatrix("B0QMV"));

  session.Run(R"(MATRIX;BR=[.5/1];BM=[0/1]$
                 ORDERED;Lhs=y;Rhs=one,x$
                 ORDERED;Lhs=y;Rhs=one,x;QMV$)");
  const double pooled = session.Scalar("LOGL");
  // B has the 11 parameters of the pooled fit, so the start may also come without standard
  // deviations for the effects.
  session.Run("MATRIX;B0QMV=B$\nORDERED;Lhs=y;Rhs=one,x;QMV;Pds=4;Halton;Pts=50$");
  EXPECT_GT(session.Scalar("LOGL"), pooled);
  // KREG leaves out the three standard deviations that are in the 14 estimates.
  EXPECT_EQ(session.Scalar("KREG"), 11);
  EXPECT_THAT(session.output(), HasSubstr("Random Coefficients  QMV_SAH  Model"));
  EXPECT_THAT(session.output(), HasSubstr("Standard deviations of random effects"));
  const Vector b = session.Estimates();
  ASSERT_EQ(b.size(), 14u);
  const Vector truth = {1, 1, 1, .8, 1.6, 2.4, .6, -.4, .8, .5, 0, .5, .5, .5};
  const Vector errors = session.StandardErrors();
  for (size_t j = 0; j < b.size(); ++j) {
    EXPECT_NEAR(b[j], truth[j], 3.3 * errors[j]) << "parameter " << j;
  }
  const Matrix scales = session.NamedMatrix("SDRPM");
  for (size_t m = 0; m < 3; ++m) EXPECT_EQ(scales(m, 0), b[11 + m]);
  EXPECT_EQ(session.NamedMatrix("GAMMARPM")(1, 0), 0);

  EXPECT_THAT(session.Errors("ORDERED;Lhs=y;Rhs=one,x;QMV;Pds=4;Lcm$"), ElementsAre(1140));
  EXPECT_THAT(session.Errors("ORDERED;Lhs=y;Rhs=one,x;QMV;Pds=4;Rst=b1,b2,b3,b4,b5,b6,b7,b8,b9,"
                             "b10,b11,b12,b13,b14$"),
              ElementsAre(736));
  // Cut points out of order: the model without random effects cannot start, and says why, as the
  // model alone does before its own error.
  for (const auto& [start, panel, error] :
       {std::tuple{"[1,1,1,1.6,.8,2.4,.6,-.4,.8,.5,0]", "", 802},
        std::tuple{"[1,1,1,1.6,.8,2.4,1.2,-.8,.8,.5,0,.5,.4,.3]", ";Pds=4;Halton;Pts=100", 698}}) {
    // The second and third cut points are exchanged, 1.6 before .8. Both forms print the same
    // warning but end with different errors, 802 alone and 698 with the panel.
    EXPECT_THAT(session.Errors(std::string("MATRIX;B0QMV=") + start +
                               "$\nORDERED;Lhs=y;Rhs=one,x;QMV;Maxit=0" + panel + "$"),
                ElementsAre(error));
    EXPECT_THAT(
        session.output(),
        HasSubstr("Warning   43: ORDERED PROBIT - Current estimated thresholds  not ordered."));
  }
}

TEST_F(SimulatedOrdered, RandomThresholdsAndCoefficients) {
  Simulate(2000);
  // The constant varies over individuals with standard deviation .6, and the upper cut point is
  // Exp(.2+.3*z+.5*a), which the exponential keeps above the lower one at 0: with z=a=0 it is
  // about 1.22. The values .2, .5 and .3 to recover are those of the exponent.
  session.Run(R"(CREATE;id=Trn(10,0);a=Rnn(0,1);c=Rnn(0,1)$
                 CREATE;If(id=id[-1]) | a=a[-1];c=c[-1]$
                 CREATE;ys=.8+.6*c+x+e;y=(ys>0)+(ys>Exp(.2+.3*z+.5*a))$
                 ORDERED;Lhs=y;Rhs=one;Rh2=x;RTM;RPM;HO1=z;Pds=10;Halton;Pts=30;Margin$)");
  ExpectRecovered({0.8, 1, 0.2, 0.5, 0.3, 0.6, 0});
}

}  // namespace
}  // namespace rorode
