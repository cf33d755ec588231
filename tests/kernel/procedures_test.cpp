/*
 * Stores command procedures, executes them under many kinds of loop, and checks the scalars,
 * matrices, sample and printed text that remain. The fixture supplies 400 seeded rows and a
 * counter K, which many procedures change so that a test can tell how far a run went. Later tests
 * repeat model commands over subsamples, bootstrap draws, jackknife passes and imputed data sets,
 * and compare the combined results with separate fits or closed formulas. Results are read from
 * the session after a command, so figures needed for a comparison are saved before the next model
 * replaces them.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "common/run_control.h"
#include "common/sample.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::Pointwise;

// Storing p runs none of its commands; an EXECUTE has to follow. Each use defines p again, so a
// test's later EXECUTE runs the latest body.
std::string Proc(std::string_view body) { return "PROC=p\n" + std::string(body) + "\nENDPROC\n"; }

class Procedures : public testing::Test {
 protected:
  // The fixed seed keeps the draws, and so the tolerances below, repeatable. The true slope of Y
  // on X is 2, G splits the rows into 1 and 2 by the sign of X, and ROW counts from 1 to 400.
  Procedures() {
    session.Run(
        "SAMPLE;1-400$\nCALC;Ran(12345);k=0$\n"
        "CREATE;x=Rnn(0,1);y=1+2*x+Rnn(0,1);g=1+(x>0);row=Trn(1,1)$");
  }
  size_t SampleSize() { return session.engine().sample().size(); }

  Session session;
};

TEST_F(Procedures, RunAsManyPassesAsTheirSpecificationsSay) {
  session.Run(Proc("CALC;k=k+1$"));
  // The range 0(.1).3 must give four passes although three binary steps of .1 come to slightly
  // more than .3; an exact comparison with the end would drop the last one.
  const std::pair<const char*, int> cases[] = {
      {"", 1},
      {"N=4", 4},
      {"rep=1,100", 100},
      {"imax=1,5", 5},
      {"i=0(.1).3", 4},
      {"FOR[i=1,3]", 3},
      {"Sample=2,4", 3},
      {":v=x,y", 2},
      {"Until k=6", 6},
      {"Up", 0},
      {"Query", 1},
      // A condition that never ends the run stops after the most passes that a run may take.
      {"Until k<0", 32767},
      {"While k>=0", 32767},
  };
  for (const auto& [specification, passes] : cases) {
    // K must be reset for each case, both to count afresh and because the Until and While
    // conditions start from it.
    session.Run("CALC;k=0$\nEXECUTE;" + std::string(specification) + "$");
    EXPECT_EQ(session.Scalar("K"), passes) << specification;
  }
}

TEST_F(Procedures, RefuseBadSetUps) {
  const std::tuple<const char*, const char*, int> cases[] = {
      {"", "N=0", 80},
      {"", "i=1,1", 267},
      {"", "i=1,40000", 268},
      {"", "logl=1,2", 118},
      {"", "x=1,2", 489},
      {"", "T(4)=1", 87},
      {"", "While k>0", 656},
      {"", "Sample=3,2", 851},
      {"", "Impute", 851},
      {"", "Proc=p(1)", 423},
      {"", "Wibble", 79},
      {"DOFOR;a;i=5,1$\nENDDO;a$", "", 267},
      {"DOFOR;a;s=1,2$\nENDDO;a$", "", 648},
      {"DOFOR;a;i=1,2$\nENDDO;a$", "i=1,2", 649},
      {"ENDDO;a$", "", 650},
      {"DOWHILE;a;k=0$", "", 651},
  };
  for (const auto& [body, specification, number] : cases) {
    const std::string commands =
        Proc("CALC;k=1$\n" + std::string(body)) + "EXECUTE;" + specification + "$";
    // One error and an untouched K show that the set-up is refused before the first pass: the body
    // opens with k=1, so even a fault in a later line must be found before that command runs.
    EXPECT_THAT(session.Errors(commands), ElementsAre(number)) << commands;
    EXPECT_EQ(session.Scalar("K"), 0) << commands;
  }
}

// A procedure too long to keep is not stored, and none of its commands is run as it is read.
TEST_F(Procedures, OneTooLongToKeepIsNeitherStoredNorRun) {
  std::string body;
  for (int i = 0; i < 250; ++i) body += "CALC;k=k+1$\n";
  EXPECT_THAT(session.Errors(Proc(body)), ElementsAre(34));
  EXPECT_EQ(session.Scalar("K"), 0);
  // The name p is unknown, and a bare EXECUTE has no procedure to fall back on, hence the two
  // different errors.
  EXPECT_THAT(session.Errors("EXECUTE;Proc=p$"), ElementsAre(423));
  EXPECT_THAT(session.Errors("EXECUTE$"), ElementsAre(76));
  EXPECT_EQ(session.Scalar("K"), 0);
}

TEST_F(Procedures, StepThroughVariablesAndTakeTypedValues) {
  session.Run(Proc("CALC;k=k+Max(:v)$") + "EXECUTE;:v=g,row$");
  // The largest G is 2 and the largest ROW is 400, one pass for each.
  EXPECT_EQ(session.Scalar("K"), 402);

  session.typed_values = {"5", " 7.5 "};
  session.Run("CALC;k=0;step=1$\n" + Proc("CALC;k=k+step$") + "EXECUTE;Query=step$");
  // The first pass uses the step of 1 set beforehand; the typed 5 and 7.5 serve the next two, so
  // 1+5+7.5=13.5. The blanks around 7.5 do no harm, and the run ends when the answers run out.
  EXPECT_EQ(session.Scalar("K"), 13.5);
}

TEST_F(Procedures, EndOnAnExitCriterion) {
  EXPECT_THAT(
      session.Run(Proc("CALC;k=k+1;gap=1/2^k$\nMATRIX;C(1)=gap$") + "EXECUTE;T(1)=.01;N=99$"),
      HasSubstr("Exit criterion 1 met."));
  // After six passes the gap is 1/64, about .0156, still above .01; the seventh gives 1/128, about
  // .0078. N=99 is just an upper bound here.
  EXPECT_EQ(session.Scalar("K"), 7);
}

TEST_F(Procedures, AnEmptyRangeIsSkippedAndALocalIndexSteps) {
  // When i is 4, next is 5 and the inner range 5 to 4 is empty, so that loop is passed over
  // without an error. A range written backwards as constants, such as i=5,1, is refused instead.
  session.Run(Proc("LOCAL;Scalar=j$\nDOFOR;a;i=1,4$\nCALC;next=i+1$\n"
                   "DOFOR;b;j=next,4$\nCALC;k=k+j$\nENDDO;b$\nENDDO;a$") +
              "EXECUTE");
  EXPECT_EQ(session.Scalar("K"), (2 + 3 + 4) + (3 + 4) + 4);
}

TEST_F(Procedures, AnErrorEndsEveryKindOfLoop) {
  // Several of these loops could not end by themselves, since the failing command leaves K at 0
  // and their conditions depend on K. The DOIF case skips towards a label 9 that the body lacks,
  // and the last one has p execute itself.
  const std::pair<const char*, const char*> cases[] = {
      {"CALC;k=nosuch$", "While k=0"},
      {"CALC;k=nosuch$", "Sample=1,9"},
      {"DOWHILE;a;k=0$\nCALC;k=nosuch$\nENDDO;a$", ""},
      {"CALC;k=nosuch$\nDOUNTIL;a;k=1$\nCALC;k=0$\nENDDO;a$", ""},
      {"LABEL;1$\nCALC;k=nosuch$\nGOTO;1;k=0$", ""},
      {"DOIF;9;k=1$\nCALC;k=1$", ""},
      {"EXECUTE;N=2$", "N=2"},
  };
  for (const auto& [body, specification] : cases) {
    // 498 is checked as the last error because the failing command may report its own number
    // first.
    EXPECT_EQ(session.Errors(Proc(body) + "EXECUTE;" + specification + "$").back(), 498) << body;
    EXPECT_EQ(session.Scalar("K"), 0);
    EXPECT_EQ(SampleSize(), 400u);
  }
}

TEST_F(Procedures, PassesOverRowsGiveBackTheSampleOfTheUser) {
  session.Run("SAMPLE;1-50$\n" + Proc("CALC;k=k+x(1)$") + "EXECUTE;Sample=2,4$");
  EXPECT_EQ(SampleSize(), 50u);
  // The run fails inside a pass, so the sample must come back on the error path too.
  EXPECT_EQ(session.Errors(Proc("CALC;k=nosuch$") + "EXECUTE;Sample$").back(), 498);
  EXPECT_EQ(SampleSize(), 50u);
}

TEST_F(Procedures, AStopRequestEndsTheRunAndRestoresTheSample) {
  // The request arrives while a line is being printed, in the middle of a pass. K stays 0, so the
  // loop cannot end by its own condition, and the CALC after EXECUTE must be dropped as well. The
  // procedure's own two-row sample must not remain.
  session.on_line = [&](std::string_view) { session.engine().run().stop_requested = true; };
  session.Run("SAMPLE;1-50$\n" + Proc("SAMPLE;1-2$\nTYPE;now$") + "EXECUTE;While k=0$\nCALC;k=1$");
  EXPECT_EQ(session.Scalar("K"), 0);
  EXPECT_EQ(SampleSize(), 50u);
}

TEST_F(Procedures, TheHomogeneityTestPoolsOnlyTheListedValues) {
  const auto squares = [&](const char* rows) {
    session.Run("REGRESS;IF[" + std::string(rows) + "];Lhs=y;Rhs=one,x$");
    return session.Scalar("SUMSQDEV");
  };
  // H is 1 for rows 1-100, 2 for 101-300 and 3 for 301-400. The test below lists 1, 2 and 7: no
  // row has 7, and the rows with 3 must stay out of the pooled fit.
  session.Run("CREATE;h=1+(row>100)+(row>300)$");
  const double pooled = squares("h<3");
  // The rise in the sum of squares from pooling, divided by the pooled variance; 298 is the 300
  // pooled rows less two coefficients.
  const double statistic = (pooled - squares("h=1") - squares("h=2")) * 298 / pooled;

  const std::string output = session.Run("REGRESS;FOR[(Test)h=1,2,7];Lhs=y;Rhs=one,x$");
  // 13 is the length of "Chi squared =", so the number is read from just after the last such text.
  EXPECT_NEAR(std::stod(output.substr(output.rfind("Chi squared =") + 13)), statistic, 1e-4);
  EXPECT_EQ(SampleSize(), 400u);

  // G is constant within each of its groups, hence collinear with the constant term, and neither
  // subsample can be fitted.
  session.Errors("REGRESS;FOR[(Test)g];Lhs=y;Rhs=one,g$");
  EXPECT_THAT(session.output(), Not(HasSubstr("Homogeneity Test")));
  EXPECT_THAT(session.output(), HasSubstr("No homogeneity test: the model was not fitted"));
}

TEST_F(Procedures, KeptVariablesHoldTheFitOfEverySubsample) {
  session.Run("REGRESS;FOR[g];Lhs=y;Rhs=one,x;Keep=yh;Res=e$");
  const Vector y = session.Variable("Y");
  const Vector fit = session.Variable("YH");
  const Vector residual = session.Variable("E");
  for (size_t row = 0; row < y.size(); ++row) {
    // Holds in all rows only if fit and residual of a row come from the same subsample's model.
    EXPECT_NEAR(fit[row] + residual[row], y[row], 1e-12) << row;
  }
  session.Run("REGRESS;IF[g=1];Lhs=y;Rhs=one,x;Keep=yone$");
  const Vector group = session.Variable("G");
  const Vector alone = session.Variable("YONE");
  for (size_t row = 0; row < y.size(); ++row) {
    if (group[row] == 1) {
      // Rows of group 1 must still hold their own fit after the pass for group 2 has written its
      // rows.
      EXPECT_NEAR(fit[row], alone[row], 1e-12) << row;
    }
  }
}

TEST_F(Procedures, TheBootstrapAgreesWithTheAnalyticStandardErrors) {
  session.Run("REGRESS;Lhs=y;Rhs=one,x$");
  const Vector estimates = session.Estimates();
  const Vector errors = session.StandardErrors();
  const double logl = session.Scalar("LOGL");

  session.Run("REGRESS;Lhs=y;Rhs=one,x{BOOTSTRAP;Rep=400}$");
  // The estimates and log likelihood stay exactly those of the full sample; the replications
  // change the standard errors alone.
  EXPECT_EQ(session.Estimates(), estimates);
  EXPECT_EQ(session.Scalar("LOGL"), logl);
  // A standard error from 400 replications has a sampling error of roughly 1/sqrt(800), or 3.5
  // percent, well inside the 15 percent allowed. The next check makes sure that the analytic
  // errors were in fact replaced.
  EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(0.15 * errors[0]), errors));
  EXPECT_NE(session.StandardErrors(), errors);
  EXPECT_EQ(session.NamedMatrix("BOOTSTRP").rows(), 400u);
  EXPECT_FALSE(session.engine().sample().is_drawn());
}

TEST_F(Procedures, ABootstrappedModelKeepsTheResidualsOfTheFullSample) {
  session.Run("REGRESS;Lhs=y;Rhs=one,x;Res=e$\nREGRESS;Lhs=y;Rhs=one,x;Res=u{BOOTSTRAP;Rep=5}$");
  // Exact equality shows that no refit on a drawn sample has overwritten the residuals.
  EXPECT_EQ(session.Variable("U"), session.Variable("E"));
}

TEST_F(Procedures, ACommandThatFitsNothingHasNoHomogeneityTest) {
  EXPECT_THAT(session.Run("REGRESS;For[(Test)g];Lhs=y;Rhs=one,x$"), HasSubstr("Homogeneity"));
  EXPECT_THAT(session.Run("DSTAT;For[(Test)g];Rhs=y$"), Not(HasSubstr("Homogeneity")));
}

// With most outcomes missing, one imputation alone makes an effect look far too precise.
TEST_F(Procedures, PartialEffectsAllowForTheVarianceBetweenImputations) {
  session.Run("CREATE;d=(y+Rnn(0,4))>1;IF(row>60)d=-999$\nIMPUTE;Lhs=d;Rhs=one,x;Type=B$");
  const auto error_of_effect = [&](const std::string& option) {
    const std::string output = session.Run(Proc("PROBIT;Lhs=d;Rhs=one,x;Partial" + option + "$") +
                                           "EXECUTE;N=20;Imputation$");
    // Takes the last row for X in the output, since earlier passes may print tables too, and reads
    // the effect and its standard error after the bar.
    std::istringstream row(output.substr(output.find('|', output.rfind("\nX  ")) + 1));
    std::string effect;
    double error = 0;
    row >> effect >> error;
    return error;
  };
  EXPECT_GT(error_of_effect(";Imputation"), 1.5 * error_of_effect(""));
}

// After two steps of a selection, PARTIALS takes the combined estimates, though the model keeps the
// held probit's beside them: the effect of a variable of the regression alone is its coefficient.
TEST_F(Procedures, TwoStepsOfASelectionKeepTheCombinedEstimates) {
  session.Run(
      "CREATE;w=Rnn(0,1);d=(.3+w+Rnn(0,1))>0;ys=y+.5*Rnn(0,1);IF(d=0)ys=-999"
      ";xm=x;IF(row>200)xm=-999$\nIMPUTE;Lhs=xm;Rhs=one,y;Type=M$");
  session.Run(Proc("PROBIT;Lhs=d;Rhs=one,w;Hold$\nSELECT;Lhs=ys;Rhs=one,xm;Imputation$") +
              "EXECUTE;N=5;Imputation$");
  // Saved before PARTIALS runs. Element 1 belongs to XM, which appears in the regression but not
  // in the probit.
  const double b = session.Estimates()[1];
  const double se = session.StandardErrors()[1];
  // The holes are missing again: those rows have no effect (error 590).
  session.Errors("PARTIALS;Effects:xm$");
  const std::string& output = session.output();
  // Skips the 13 characters of "APE. Function" to reach the effect and its error. They are printed
  // figures, hence the looser tolerance below.
  std::istringstream row(output.substr(output.rfind("APE. Function") + 13));
  double effect = 0;
  double error = 0;
  row >> effect >> error;
  EXPECT_NEAR(effect, b, 1e-5);
  EXPECT_NEAR(error, se, 1e-5);
}

// The standard error of the last effect of W in the output, from its 95% confidence interval: some
// tables show elasticities in the place of the standard errors.
double LastStandardErrorOfW(const std::string& output) {
  std::istringstream lines(output);
  double last = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("W  ") || line.find('|') == std::string::npos) continue;
    std::istringstream row(line.substr(line.find('|') + 1));
    std::string effect;
    double second = 0, ratio = 0, p_value = 0, lower = 0, upper = 0;
    // A row without six readable entries is passed over, so the result stays 0 if no table has a
    // full row for W.
    if (row >> effect >> second >> ratio >> p_value >> lower >> upper) {
      // The interval reaches 1.959964 standard errors to either side. From .1 to .3, for example,
      // the width .2 gives about .051.
      last = (upper - lower) / (2 * 1.959964);
    }
  }
  return last;
}

// Every family's effects, like its estimates, allow for the variance between imputations of a
// regressor that is mostly missing.
TEST_F(Procedures, EffectsOfEveryFamilyAllowForTheVarianceBetweenImputations) {
  session.Run(
      "CREATE;w=x+Rnn(0,.5);IF(row>40)w=-999$\nIMPUTE;Lhs=w;Rhs=one,y;Type=M$\n"
      "CREATE;d=y>1;c=Rnp(Exp(.2+.3*x));o=(y>0)+(y>2);m=(y>0)+(y>2);e=(x+Rnn(0,1))>0$");
  const std::string models[] = {
      "POISSON;Lhs=c;Rhs=one,w",
      "ORDERED;Lhs=o;Rhs=one,w",
      "LOGIT;Lhs=m;Rhs=one,w",
      "TOBIT;Lhs=y;Rhs=one,w",
      "BIVARIATE;Lhs=d,e;Rh1=one,w;Rh2=one,x",
      "MPROBIT;Lhs=e,d;Eq1=one,x;Eq2=one,w",
  };
  for (const std::string& model : models) {
    const auto run = [&](const std::string& option) {
      return session.Run(Proc(model + ";Partial" + option + "$") + "EXECUTE;N=10;Imputation$");
    };
    const double alone = LastStandardErrorOfW(run(""));
    const std::string combined = run(";Imputation");
    // Needed because the helper returns 0 when it finds no row, and the ratio check after it would
    // then pass for any positive combined error.
    EXPECT_GT(alone, 0) << model;
    EXPECT_GT(LastStandardErrorOfW(combined), 1.3 * alone) << model;
    EXPECT_THAT(combined, Not(HasSubstr("last imputation alone"))) << model;
  }
}

// With the same draws the last imputation is the same with or without ;Imputation, so a figure
// that is combined over the imputations differs from the last one's, though not by much: the
// elasticity beside an ordered model's effect, the heteroscedastic ordered model's effects and the
// multinomial logit's effects averaged over individuals, which are averaged, and the effects of the
// two-part negative binomial and double hurdle models, which have layouts of their own.
TEST_F(Procedures, FiguresBesideTheTablesOfEffectsAreCombinedToo) {
  session.Run(
      "CREATE;w=3+x+Rnn(0,.5);IF(row>40)w=-999;o=(y>0)+(y>2);c=Rnp(Exp(.2+.3*x));v=Rnn(0,1)$\n"
      "CREATE;h=Max(0,1+x+Rnn(0,1))*((.5+v+Rnn(0,1))>0)$\nIMPUTE;Lhs=w;Rhs=one,y;Type=M$");
  struct Case {
    std::string model, table, row;
    // With 3, for instance, the name, the bar and the effect are skipped and the elasticity is
    // read.
    size_t words_before;  // in the row, before the figure
  };
  const Case cases[] = {
      {"ORDERED;Lhs=o;Rhs=one,w;Partial", "Prob[Y=00]", "\nW  ", 3},
      {"NEGBIN;Lhs=c;Rhs=one,w;Model=NBX;Rh2=one,x;Margin", "[W", "Poisson Model", 2},
      {"TOBIT;Lhs=h;Rhs=one,w;Hurdle=one,v;Margin", "Unconditional Expected", "\nW  ", 1},
      {"LOGIT;Lhs=o;Rhs=one,w;Margin", "Averaged Over Individuals", "\nW  ", 2},
      {"ORDERED;Lhs=o;Rhs=one,w;Het;Hfn=x;Margin", "Marginal Effects for", "| W ", 3},
  };
  for (const auto& [model, table, row, words_before] : cases) {
    const auto figure = [&](const std::string& option) {
      const std::string output =
          session.Run("CALC;Ran(7)$\n" + Proc(model + option + "$") + "EXECUTE;N=10;Imputation$");
      std::istringstream words(output.substr(output.find(row, output.rfind(table))));
      std::string word;
      for (size_t k = 0; k < words_before; ++k) words >> word;
      double value = 0;
      words >> value;
      return value;
    };
    const double last = figure("");
    const double combined = figure(";Imputation");
    // Also fails if neither figure could be read, as both would then be 0.
    EXPECT_NE(combined, last) << model;
    EXPECT_NEAR(combined, last, 0.5 * std::abs(last)) << model;
  }
}

// The jackknife variance of a mean is s^2/n, and it removes the bias of the variance with divisor
// n.
TEST_F(Procedures, TheJackknifeIsExactForMeansAndVariances) {
  // W is the variance with divisor n, and its N has to follow the sample of each pass, which lacks
  // one row. T stacks the mean above W.
  session.Run("CALC;v=Var(y)$\n" + Proc("CALC;m=Xbr(y);w=Var(y)*(N-1)/N$\nMATRIX;t=[m/w]$"));
  const double variance = session.Scalar("V");
  session.Run("EXECUTE;Jackknife=t;Bias$");
  EXPECT_NEAR(session.NamedMatrix("VARB")(0, 0), variance / 400, 1e-12);
  // The bias of W is exactly -s^2/n, which the jackknife removes in full, so W becomes the usual
  // s^2.
  EXPECT_NEAR(session.NamedMatrix("T")(1, 0), variance, 1e-9);

  session.Run("EXECUTE;Jackknife=m$");
  EXPECT_NEAR(session.NamedMatrix("LASTOUTP")(0, 1), std::sqrt(variance / 400), 1e-12);
}

TEST_F(Procedures, MultipleImputationFollowsRubinsRulesAndLeavesTheHoles) {
  session.Run("CREATE;z=y;IF(row>300)z=-999$\nIMPUTE;Lhs=z;Rhs=one,x;Type=M$");
  session.Run("CALC;sum=0;squares=0;within=0$\n" +
              Proc("REGRESS;Lhs=z;Rhs=one,x;Imputation$\nCALC;k=k+1$\n"
                   "REGRESS;Lhs=z;Rhs=one,x;Quiet$\n"
                   "CALC;use=1-Eql(k,5);sum=sum+use*b(2);squares=squares+use*b(2)^2$\n"
                   "CALC;within=within+use*varb(2,2)$\n"
                   "REGRESS;Lhs=z;Rhs=one,x;Imputation;Quiet$") +
              "EXECUTE;N=5;Imputation$");
  const double mean = session.Scalar("SUM") / 5;
  // The variance of the five slopes between imputations, with divisor 4: their sum of squares less
  // five times the squared mean.
  const double between = (session.Scalar("SQUARES") - 5 * mean * mean) / 4;
  EXPECT_NEAR(mean, 2, 0.2);
  EXPECT_NEAR(session.Estimates()[1], mean, 1e-12);
  // The total variance is the average within-imputation variance plus (1+1/5) times the variance
  // between, hence the 1.2.
  EXPECT_NEAR(session.NamedMatrix("VARB")(1, 1), session.Scalar("WITHIN") / 5 + 1.2 * between,
              1e-12);
  // Rows 301 to 400 are holes again after the run. Type=Fill then writes a completed copy to
  // another variable.
  EXPECT_EQ(std::ranges::count(session.Variable("Z"), -999.0), 100);

  session.Run("IMPUTE;Lhs=whole;Rhs=z;Type=Fill$");
  EXPECT_EQ(std::ranges::count(session.Variable("WHOLE"), -999.0), 0);
  EXPECT_THAT(Squeezed(session.Run("IMPUTE;List$")), HasSubstr("Z LR 100| 2 0| 300 400 300|"));
}

// A model that fails in one pass leaves the other models of its label their own replicates, and
// its box counts only the samples it combines.
TEST_F(Procedures, AModelThatFailsInOnePassDisplacesNoOther) {
  session.Run("CREATE;z=y;IF(row>300)z=-999$\nIMPUTE;Lhs=z;Rhs=one,x;Type=M$");
  const auto combined = [&](std::string_view first_model) {
    const std::vector<int> errors =
        session.Errors("CALC;Ran(99);k=0$\n" +
                       Proc("CALC;k=k+1$\nCREATE;q=x*x;IF(k=2)q=0$\n" + std::string(first_model) +
                            "REGRESS;Lhs=z;Rhs=one,x;Imputation$") +
                       "EXECUTE;N=5;Imputation;Ignore$");
    EXPECT_THAT(errors, Not(testing::Contains(851)));
    return std::pair(session.Estimates(), session.StandardErrors());
  };
  const auto alone = combined("");
  EXPECT_THAT(Squeezed(session.output()), HasSubstr("Results based on 5 imputations"));
  // Compared exactly: the second model must combine the same five replicates whether or not a
  // failing model precedes it.
  EXPECT_EQ(combined("REGRESS;Lhs=z;Rhs=one,x,q;Imputation$\n"), alone);
  const std::string output = Squeezed(session.output());
  // The model that fails comes first; the other still combines all five.
  EXPECT_LT(output.find("Results based on 4 imputations"),
            output.rfind("Results based on 5 imputations"));
  combined("CREATE;d=z>1$\nPROBIT;Lhs=d;Rhs=one,x,q;Imputation$\n");
  EXPECT_THAT(Squeezed(session.output()), HasSubstr("MI results based on 4 imputed samples"));
}

}  // namespace
}  // namespace rorode
