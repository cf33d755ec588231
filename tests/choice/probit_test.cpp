// The figures are those of R, from each model's formula with numerical derivatives.
#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>

#include "common/run_control.h"
#include "numerics/linear_algebra.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::Pointwise;

// GoogleTest builds this fixture anew for each test, so a test can rely only on what the
// constructor and its own commands have run. The namelist fixes the coefficient order as one, x1,
// x2, dum, and the start and restriction lists below follow it position by position.
class Probit : public testing::Test {
 protected:
  Probit() {
    session.Run(R"(IMPORT;File="cases/choice/choices.csv"$
                   SAMPLE;1-900$
                   NAMELIST;X=one,x1,x2,dum$
                   CREATE;share=grade/3;w=1+dum+mode;endog=x1+grade;cell=3*grade+mode$)");
  }

  Session session;
};

// Needs at least two values, as it counts back from the end. In the Het case the pair is the
// coefficient of dum followed by that of the Hfn variable.
Vector LastTwo(const Vector& values) { return {values.end() - 2, values.end()}; }

TEST_F(Probit, EveryFormAndCovarianceAgreesWithR) {
  struct Case {
    const char* command;
    double log_likelihood;
    Vector last_estimates;
    Vector last_errors;
  };
  // The algorithm and the clustering leave the maximum where it is, so the first four cases share
  // these estimates and one log-likelihood, and clustering shows in the errors alone. In the
  // fourth case each stratum of 300 rows holds 60 clusters of five.
  const Vector plain{-0.359579621, 0.679311405};
  // Restrictions go by position: in a,b,-.3,b the repeated label ties x1 to dum, and the number
  // fixes x2, whose error is therefore 0. The next case spells the same model differently: 2_c
  // stands for c1,c2, the empty parentheses hold x2 at its start value of -.3, and c2 ties dum to
  // x1. Under CML:x1+dum=1 the dum coefficient 0.367197759 leaves 0.632802241 for x1.
  const Case cases[] = {
      {"PROBIT;Lhs=y;Rhs=X;Alg=DFP$", -469.245895, plain, {0.0548824653, 0.0968973996}},
      {"PROBIT;Lhs=y;Rhs=X;Alg=BHHH$", -469.245895, plain, {0.0548824653, 0.0968973996}},
      {"PROBIT;Lhs=y;Rhs=X;Cluster=cell$", -469.245895, plain, {0.0612972699, 0.104826859}},
      {"PROBIT;Lhs=y;Rhs=X;Cluster=5;Stratum=300;FPC=100$",
       -469.245895,
       plain,
       {0.0362477572, 0.0633690868}},
      {"GOMPERTZ;Lhs=y;Rhs=X$",
       -471.674455,
       {-0.399964452, 0.727648187},
       {0.0596833978, 0.108490763}},
      {"PROBIT;Lhs=share;Rhs=X$",
       -520.320752,
       {-0.433100963, 0.449979649},
       {0.0526837812, 0.0916174359}},
      {"PROBIT;Lhs=y;Rhs=X;Wts=w,N$",
       -1163.21225,
       {-0.360638029, 0.639069745},
       {0.03464704, 0.0608449214}},
      {"PROBIT;Lhs=y;Rhs=X;Wts=w;Robust$",
       -1163.21225,
       {-0.360638029, 0.639069745},
       {0.0593224282, 0.101631319}},
      {"PROBIT;Lhs=y;Rhs=X;Rst=a,b,-.3,b$", -470.107641, {-0.3, 0.731950061}, {0, 0.0519806452}},
      {"PROBIT;Lhs=y;Rhs=X;Start=0,0,-.3,0;Rst=2_c,(),c2$",
       -470.107641,
       {-0.3, 0.731950061},
       {0, 0.0519806452}},
      {"PROBIT;Lhs=y;Rhs=X;CML:x1+dum=1$",
       -476.043795,
       {-0.344995346, 0.367197759},
       {0.053320382, 0.044784768}},
      {"PROBIT;Lhs=y;Rhs=X;Het;Hfn=x2$",
       -469.049534,
       {0.676639332, -0.0490565873},
       {0.0970139857, 0.0783671134}},
      {"PROBIT;Lhs=y;Rhs=one,x1;Rh2=one,x2,dum;Selection$",
       -487.768532,
       {-0.597734849, 1.27322487},
       {0.147811642, 0.370411289}},
      {"PROBIT;Lhs=y,endog;Rh1=one,x2,endog;Rh2=one,x1,dum;Parameters$",
       -1745.60239,
       {0.989728867, -0.458937977},
       {0.0346987345, 0.047909571}},
      {"PROBIT;Lhs=yb;Rhs=one,x1;Hold;Prob=p$\nPROBIT;Lhs=y;Rhs=one,x2,p;2Step=p$",
       -494.876282,
       {-0.3390355, -7.18404299},
       {0.0536118343, 1.19125558}},
  };
  for (const Case& tested : cases) {
    SCOPED_TRACE(tested.command);
    // The last case runs two commands at once, so the results read below belong to the second one,
    // whose regressor p is the probability kept by the first.
    session.Run(tested.command);
    EXPECT_NEAR(session.Scalar("LOGL"), tested.log_likelihood, 1e-5);
    // The contributions of the rows must add up to the reported total, so a weight applied to one
    // and not the other fails here even when LOGL is right.
    EXPECT_NEAR(Sum(session.Variable("LOGL_OBS")), tested.log_likelihood, 1e-5);
    EXPECT_THAT(LastTwo(session.Estimates()), Pointwise(DoubleNear(1e-5), tested.last_estimates));
    EXPECT_THAT(LastTwo(session.StandardErrors()), Pointwise(DoubleNear(1e-5), tested.last_errors));
    EXPECT_EQ(session.Scalar("EXITCODE"), 0);
  }
}

TEST_F(Probit, GradientMethodsDoNotDependOnTheUnitsOfTheData) {
  // With a constant in the model, shifting and rescaling x1 and x2 only recodes them, so the
  // maximum stays at the -469.245895 of the plain fit. The multipliers are fifteen orders of
  // magnitude apart, 1e9 against 1e-6, which a search led by raw gradients would handle badly.
  session.Run(
      "CREATE;huge=1.d9*(x1+5);tiny=x2/1.d6$\nPROBIT;Lhs=y;Rhs=one,huge,tiny,dum;Alg=BFGS$");
  EXPECT_NEAR(session.Scalar("LOGL"), -469.245895, 1e-5);
  EXPECT_EQ(session.Scalar("OPT_EXIT"), 0);
}

TEST_F(Probit, MeasuresItsFit) {
  const std::string output =
      Squeezed(session.Run("PROBIT;Lhs=y;Rhs=X;Summarize;Limit=.3;Hosmer;ROC$"));
  for (const char* figure : {"chi-squared = 5.75591", "Efron = 0.29705", "Cramer = 0.29865",
                             "1s correctly predicted 90.465%", "0s correctly predicted 50.426%"}) {
    EXPECT_THAT(output, HasSubstr(figure));
  }
  // This row must repeat the percentages printed for Limit=.3, as unrounded shares: 389 of the 430
  // ones is 0.904651163 and 237 of the 470 zeros is 0.504255319.
  EXPECT_THAT(ToVector(session.NamedMatrix("OPERCHAR").row(140)),
              Pointwise(DoubleNear(1e-8), Vector{0.3, 0.904651163, 0.504255319}));

  session.Run(
      "BINARY CHOICE;Lhs=y;Rhs=X;Start=B;Model=Probit;Scenario:x2#0/x1+.5,dum=0;Plot:x1(0,1)$");
  // Percentages are taken over the 900 rows of the sample: 417/900 is 46.33% and 459/900 is
  // 51.00%.
  EXPECT_THAT(Squeezed(session.output()), HasSubstr("1 417 = 46.33% 459 = 51.00% 42"));
}

// Each cell of both tables, counted here from the kept probabilities, over a sample whose size is
// no multiple of four.
TEST_F(Probit, CountsItsTablesOfPredictionsFromEveryRow) {
  const std::string output =
      Squeezed(session.Run("SAMPLE;1-899$\nPROBIT;Lhs=y;Rhs=X;Summarize;Limit=.4;Prob=p$"));
  const Vector y = session.Variable("Y");
  const Vector p = session.Variable("P");
  ASSERT_EQ(p.size(), 899u);
  long long predicted[2][2] = {};
  double probability[2][2] = {};
  for (size_t i = 0; i < y.size(); ++i) {
    const size_t actual = y[i] > 0.5;
    // The first index is the actual outcome and the second the predicted one. The cut-off has to
    // equal the Limit=.4 of the command, or the counts part from the printed table.
    ++predicted[actual][p[i] > 0.4];
    // Here a row is divided between the columns instead of counted in one: with p = 0.3 it adds
    // 0.7 to column 0 and 0.3 to column 1.
    probability[actual][0] += 1 - p[i];
    probability[actual][1] += p[i];
  }
  // Builds a table row as text and passes it through the same Squeezed as the output, so that both
  // sides are compared in one form.
  const auto row = [&](const char* label, long long zero, long long one) {
    char text[80];
    std::snprintf(text, sizeof text, "|%s| %lld (%5.1f%%)| %lld (%5.1f%%)|", label, zero,
                  100.0 * zero / 899, one, 100.0 * one / 899);
    return Squeezed(text);
  };
  for (const size_t actual : {0, 1}) {
    const char* const labels[2][2] = {{" 0 ", " 1 "}, {" y=0 ", " y=1 "}};
    EXPECT_THAT(output,
                HasSubstr(row(labels[0][actual], predicted[actual][0], predicted[actual][1])));
    // The sums lose their fraction before the percentage is taken: a sum of 100.9 shows as 100 and
    // 11.1%, where the unrounded sum would give 11.2%.
    EXPECT_THAT(output,
                HasSubstr(row(labels[1][actual], static_cast<long long>(probability[actual][0]),
                              static_cast<long long>(probability[actual][1]))));
  }
}

TEST_F(Probit, WithoutIterationsTestsTheStartValues) {
  session.Run("PROBIT;Lhs=y;Rhs=X;Start=-.3,.7,-.3,.6;Maxit=0$");
  // An exact comparison is right here, because with no iterations the start values must come back
  // untouched.
  EXPECT_THAT(session.Estimates(), ElementsAre(-.3, .7, -.3, .6));
  EXPECT_NEAR(session.Scalar("LMSTAT"), 2.36091363, 1e-6);
}

TEST_F(Probit, TheMillsRatioIsOrthogonalToTheRegressors) {
  session.Run("PROBIT;Lhs=y;Rhs=X;Hold(IMR=mills)$");
  const Vector mills = session.Variable("MILLS");
  // At the maximum the first-order conditions make the sum of generalized residual times regressor
  // zero for each regressor. The kept ratio has to be that signed residual, evaluated at the final
  // estimates, for this to hold.
  EXPECT_NEAR(Dot(mills, session.Variable("X1")), 0, 1e-5);
  // Rules out a column of zeros, which would pass the check above.
  EXPECT_GT(Dot(mills, session.Variable("Y")), 100);
}

TEST_F(Probit, SaysWhyItCannotEstimate) {
  // Three ways to defeat the estimator: an outcome that does not vary, one that x1 and x2 predict
  // perfectly, and a regressor collinear with x1.
  session.Run("CREATE;never=0;split=(x1+x2)>0;twice=2*x1$");
  // Several entries turn on arithmetic over 900 rows: 7 does not divide 900, Cluster=900 leaves a
  // single cluster, and Cluster=5 makes 180 clusters against an FPC of 10. In the CML pair, 2*x1=2
  // merely repeats x1=1.
  const std::pair<const char*, int> cases[] = {
      {"PROBIT;Lhs=grade;Rhs=X$", 311},
      {"PROBIT;Lhs=never;Rhs=X$", 128},
      {"PROBIT;Lhs=split;Rhs=X$", 461},
      {"PROBIT;Lhs=y;Rhs=X,twice$", 131},
      {"PROBIT;Lhs=y,yb;Rhs=X$", 404},
      {"PROBIT;Lhs=y;Rhs=X;Start=1,2$", 134},
      {"PROBIT;Lhs=y;Rhs=X;Start=1,2;Load$", 113},
      {"PROBIT;Lhs=y;Rhs=X;Rst=3_b$", 819},
      {"PROBIT;Lhs=y;Rhs=X;Rst=3_b,()$", 109},
      {"PROBIT;Lhs=y;Rhs=X;CML:x1=1,2*x1=2$", 46},
      {"PROBIT;Lhs=y;Rhs=X;CML:x1>=0$", 109},
      {"PROBIT;Lhs=y;Rhs=X;Cluster=7$", 743},
      {"PROBIT;Lhs=y;Rhs=X;Cluster=900$", 743},
      {"PROBIT;Lhs=y;Rhs=X;Cluster=firm;Stratum=dum$", 743},
      {"PROBIT;Lhs=y;Rhs=X;Cluster=5;FPC=10$", 743},
      {"PROBIT;Lhs=y;Rhs=X;Str=dum$", 312},
      {"PROBIT;Lhs=y;Rhs=one,x1;Rh2=x2;Start=0,0,0,1$", 802},
  };
  for (const auto& [command, error] : cases) {
    SCOPED_TRACE(command);
    // A fit that succeeds comes first, so the nonzero EXITCODE checked below is not one left by
    // the previous case.
    session.Run("PROBIT;Lhs=y;Rhs=one$");
    EXPECT_THAT(session.Errors(command), testing::Contains(error));
    EXPECT_THAT(session.output(), Not(HasSubstr("Coefficient")));
    EXPECT_NE(session.Scalar("EXITCODE"), 0);
  }
}

TEST_F(Probit, NamesARegressorThatSeparates) {
  // The variable sure is nonzero only in rows where y is 1, so its coefficient could grow without
  // bound. The message gives the name in capitals.
  EXPECT_THAT(session.Run("CREATE;sure=y*(x2>1)$\nPROBIT;Lhs=y;Rhs=X,sure$"),
              HasSubstr("not estimable if it contains SURE"));
}

TEST_F(Probit, AStopRequestEndsTheSearchOrShowsWhatItHas) {
  // Queues the answers, then runs the fit with a hook that raises the stop request when the given
  // progress line appears. The match is on the whole line, spaces included, and relies on the
  // iteration lines being printed.
  const auto stop_at = [&](std::string line, std::deque<bool> answers) {
    session.answers = std::move(answers);
    // The line is captured by copy because the hook stays in the session after this lambda has
    // returned.
    session.on_line = [this, line](std::string_view text) {
      if (text == line) session.engine().run().stop_requested = true;
    };
    return session.Errors("PROBIT;Lhs=y;Rhs=X;Output=2$");
  };
  // Three outcomes follow: a refusal lets the search finish with 0, two yes answers end it without
  // an error and with 1, and a single yes ends it with error 802 and -1.
  EXPECT_THAT(stop_at("Current iteration    2", {false}), ElementsAre());
  EXPECT_EQ(session.Scalar("OPT_EXIT"), 0);
  EXPECT_THAT(stop_at("Current iteration    4", {true, true}), ElementsAre());
  EXPECT_EQ(session.Scalar("OPT_EXIT"), 1);
  EXPECT_THAT(stop_at("Current iteration    2", {true}), testing::Contains(802));
  EXPECT_EQ(session.Scalar("OPT_EXIT"), -1);
}

TEST(RandomEffectsProbit, TakesRhoAsUsersSeeIt) {
  Session session;
  session.Run(R"(IMPORT;File="cases/choice/panel.csv"$
                 SAMPLE;1-900$
                 PROBIT;Lhs=y;Rhs=one,x1,x2;Pds=5;Maxit=0$)");
  EXPECT_NEAR(session.Scalar("LMSTAT"), 36.4626364, 1e-5);
  const double pooled = session.Scalar("LOGL");
  // Fixing the last parameter, rho, at 0 removes the group effect, so the log-likelihood must fall
  // back to the pooled one.
  session.Run("PROBIT;Lhs=y;Rhs=one,x1,x2;Pds=5;Rst=3_b,0$");
  EXPECT_NEAR(session.Scalar("LOGL"), pooled, 1e-8);
  session.Run("PROBIT;Lhs=y;Rhs=one,x1,x2;Pds=5;Rst=3_b,.3654943$");
  // The restriction is given as a correlation and must come back as the same number, whatever
  // scale the search works in.
  EXPECT_NEAR(session.Scalar("RHO"), 0.3654943, 1e-12);
  EXPECT_NEAR(session.Scalar("LOGL"), -496.473433, 1e-4);
  EXPECT_THAT(session.Errors("PROBIT;Lhs=y;Rhs=one,x1,x2;Pds=5;Start=0,0,0,1$"), ElementsAre(142));
  EXPECT_THAT(session.output(), HasSubstr("Error    142: Estimated correlation"));
  EXPECT_EQ(session.Scalar("EXITCODE"), 5);
}

// The weight of a group is that of its last row, whatever its other rows hold.
TEST(RandomEffectsChoice, AGroupTakesTheWeightOfItsLastRow) {
  Session session;
  session.Run(R"(IMPORT;File="cases/choice/panel.csv"$
                 SAMPLE;1-900$
                 CREATE;t=Trn(-5,0);g=Trn(5,0);o=y+(x1>0.5)$
                 CREATE;w=1+Abs(Sin(g*t));last=1+Abs(Sin(g*5))$)");
  for (const char* model :
       {"PROBIT;Lhs=y;Rhs=one,x1,x2;Pds=5", "LOGIT;Lhs=y;Rhs=one,x1,x2;Pds=5;Random",
        "ORDERED;Lhs=o;Rhs=one,x1,x2;Pds=5"}) {
    SCOPED_TRACE(model);
    session.Run(std::string(model) + ";Wts=last$");
    const Vector expected = session.Estimates();
    session.Run(std::string(model) + ";Wts=w$");
    EXPECT_THAT(session.Estimates(), Pointwise(DoubleNear(1e-5), expected));
  }
}

// Outcomes that alternate within each group are negatively correlated.
TEST(RandomEffectsProbit, WithoutAnEffectIsThePooledModel) {
  Session session;
  // The variable odd is 1 for odd t and 0 for even t: t=5 gives 5-2*2 = 1, t=6 gives 0. Groups of
  // four then hold two ones and two zeros each, which drives rho to its lower end.
  session.Run(R"(IMPORT;File="cases/choice/panel.csv"$
                 SAMPLE;1-900$
                 CREATE;t=Trn(1,1);odd=t-2*Int(t/2)$
                 PROBIT;Lhs=odd;Rhs=one,x1$)");
  Vector errors = session.StandardErrors();
  // Rho comes last and is expected with an error of 0, after the unchanged errors of the pooled
  // fit.
  errors.push_back(0);
  EXPECT_THAT(session.Run("PROBIT;Lhs=odd;Rhs=one,x1;Pds=4$"), HasSubstr("RHO is < .001"));
  EXPECT_THAT(session.StandardErrors(), Pointwise(DoubleNear(1e-9), errors));
}

}  // namespace
}  // namespace rorode
