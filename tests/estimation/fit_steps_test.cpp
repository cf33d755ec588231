// A fit on the way to the model asked for (its pooled form, its first stage) is shown, and its
// results stand until the model's replace them: a model that fails after it leaves the estimates
// and the log likelihood of that fit, as the same model fitted alone keeps them, and the status of
// a model refused before its results.
#include <gmock/gmock.h>

#include <string>

#include "support/session.h"

namespace rorode {
namespace {

using testing::HasSubstr;

TEST(FitSteps, AModelThatFailsAfterItsFirstStepLeavesTheResultsOfThatStep) {
  Session session;
  session.Run(R"(CALC;Ran(12345)$
                 SAMPLE;1-400$
                 CREATE;x=Rnn(0,1);z=Rnn(0,1);y=x+Rnn(0,1);d=y>0;yc=Max(0,y)$
                 CREATE;level=(y>-.5)+(y>.5);sz=z+x+Rnn(0,1);sel=sz>0;ys=y*sel$)");
  const struct {
    const char* prepared_by;
    const char* command;
    const char* step_alone;
    const char* step_title;
    int error;
  } cases[] = {
      // The correlation of the start, 1, is out of range; the other starts have too few values.
      {"", "PROBIT;Lhs=d;Rhs=one,x;Pds=8;Start=0,0,1$", "PROBIT;Lhs=d;Rhs=one,x$",
       "Binomial Probit Model", 142},
      {"", "TOBIT;Lhs=yc;Rhs=one,x;Pds=8;Random;Start=0,1$", "TOBIT;Lhs=yc;Rhs=one,x$",
       "Limited Dependent Variable Model", 134},
      {"", "ORDERED;Lhs=level;Rhs=one,x;Pds=8;Start=0,0$", "ORDERED;Lhs=level;Rhs=one,x$",
       "Ordered Probability Model", 134},
      {"", "ORDERED;Lhs=level;Rhs=one;Rh2=x;RTM;Pds=8;Start=1$", "ORDERED;Lhs=level;Rhs=one,x$",
       "Ordered Probability Model", 134},
      {"PROBIT;Lhs=sel;Rhs=one,z,x;Hold$", "SELECT;Lhs=ys;Rhs=one,x;Hfn=z;Start=1,2$",
       "SELECT;Lhs=ys;Rhs=one,x;MLE$", "ML Estimates of Selection Model", 32},
  };
  for (const auto& [prepared_by, command, step_alone, step_title, error] : cases) {
    SCOPED_TRACE(command);
    session.Run(std::string(prepared_by) + "\n" + step_alone);
    const Vector alone = session.Estimates();
    const double log_likelihood = session.Scalar("LOGL");
    session.Run(std::string(prepared_by) + "\nREGRESS;Lhs=y;Rhs=one,x,z,d,sel$");
    EXPECT_THAT(session.Errors(command), testing::ElementsAre(error));
    EXPECT_THAT(session.output(), HasSubstr(step_title));
    EXPECT_EQ(session.Scalar("EXITCODE"), 5);
    const Vector kept = session.Estimates();
    ASSERT_EQ(kept.size(), alone.size());
    for (size_t j = 0; j < kept.size(); ++j) EXPECT_NEAR(kept[j], alone[j], 1e-6) << j;
    EXPECT_NEAR(session.Scalar("LOGL"), log_likelihood, 1e-6);
  }
}

// ;Start=B is B as the command found it, not the B that a fit on the way to the model keeps (the
// pooled form of a random-effects model, the homoscedastic selection model before the
// heteroscedastic one): it starts the model as a copy of it does.
TEST(FitSteps, AStartFromBIsTheBThatTheCommandFound) {
  Session session;
  session.Run(R"(CALC;Ran(12345)$
                 SAMPLE;1-400$
                 CREATE;x=Rnn(0,1);y=x+Rnn(0,1)+Int((Trn(1,1)-1)/8)/50;d=y>0;yc=Max(0,y)$
                 CREATE;level=(y>-.5)+(y>.5);count=Rnp(Exp(0.3+0.4*x))$
                 CREATE;z=Rnn(0,1);h=Rnu(0,1);sel=(z+Rnn(0,1))>0;ys=y*sel$
                 CREATE;c1=Rnn(0,1);c2=Rnn(0,1);c3=Rnn(0,1)$
                 CREATE;w=.6+.5*x+.4*c1+.7*c2+.3*c3+Rnn(0,.01)$)");
  const struct {
    const char* model;
    // What leaves a B that the model can start from, before each fit; by default the model itself.
    std::string before;
  } cases[] = {
      {"PROBIT;Lhs=d;Rhs=one,x;Pds=8", ""},
      {"ORDERED;Lhs=level;Rhs=one,x;Pds=8", ""},
      {"TOBIT;Lhs=yc;Rhs=one,x;Pds=8;Random", ""},
      {"POISSON;Lhs=count;Rhs=one,x;Pds=8;Random", ""},
      {"SELECT;Lhs=ys;Rhs=one,x;MLE;Hfn=h",
       "PROBIT;Lhs=sel;Rhs=one,z;Hold$\nREGRESS;Lhs=w;Rhs=one,x,c1,c2,c3$\n"},
  };
  for (const auto& [model, given_before] : cases) {
    SCOPED_TRACE(model);
    const std::string command(model);
    const std::string before = given_before.empty() ? command + ";Parameters$\n" : given_before;
    session.Run(before + "MATRIX;b0=B$\n" + before + command + ";Start=b0;Maxit=0$");
    const Vector from_copy = session.Estimates();
    session.Run(before);
    EXPECT_THAT(session.Errors(command + ";Start=B;Maxit=0$"), testing::IsEmpty());
    EXPECT_EQ(session.Estimates(), from_copy);
  }
}

// So is a value that ;Rst names, a scalar or an element of B: the pooled tobit keeps its own S and
// B on the way to the random-effects model, and ;Rst=...,S still means the S of the regression
// before, ;Rst=...,B(3) the sigma of the model before.
TEST(FitSteps, ARestrictionTakesTheValueThatTheCommandFound) {
  Session session;
  session.Run(R"(CALC;Ran(12345)$
                 SAMPLE;1-400$
                 CREATE;x=Rnn(0,1);y=x+Rnn(0,1)+Int((Trn(1,1)-1)/8)/50;yc=Max(0,y)$)");
  const std::string model = "TOBIT;Lhs=yc;Rhs=one,x;Pds=8;Random;Rst=b1,b2,";
  const struct {
    const char* before;
    const char* value;
  } cases[] = {
      {"REGRESS;Lhs=yc;Rhs=one,x$", "S"},
      {"TOBIT;Lhs=yc;Rhs=one,x;Pds=8;Random;Par$", "B(3)"},
  };
  for (const auto& [before, value] : cases) {
    SCOPED_TRACE(value);
    session.Run(std::string(before) + "\nCALC;v0=" + value + "$\n" + model + "v0,b4;Parameters$");
    const Vector from_copy = session.Estimates();
    session.Run(std::string(before) + "\n" + model + value + ",b4;Parameters$");
    EXPECT_EQ(session.Estimates(), from_copy);
    EXPECT_EQ(session.Estimates()[2], session.Scalar("V0"));
  }
}

// Of two ;Start lists the last one counts, also when it does not read.
TEST(FitSteps, ALaterStartThatDoesNotReadIsNotTheEarlierOne) {
  Session session;
  session.Run(R"(CALC;Ran(12345)$
                 SAMPLE;1-100$
                 CREATE;x=Rnn(0,1);d=(x+Rnn(0,1))>0$)");
  EXPECT_THAT(session.Errors("PROBIT;Lhs=d;Rhs=one,x;Start=.1,.9;Start=nosuch$"),
              testing::ElementsAre(134));
}

}  // namespace
}  // namespace rorode
