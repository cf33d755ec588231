#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

class Matching : public testing::Test {
 protected:
  Matching() {
    session.Run(
        "CALC;Ran(11)$\nSAMPLE;1-400$\nCREATE;x=Rnn(0,1);d=(.3+x+Rnn(0,1))>0"
        ";y=1+2*d+x+Rnn(0,1)$\nPROBIT;Lhs=d;Rhs=one,x;Hold$");
  }
  Session session;
};

// Each treated observation against the control of nearest score, with replacement; the scores
// are the held probit's.
TEST_F(Matching, MatchesEachTreatedToTheNearestControl) {
  const Vector b = session.Estimates();
  const Vector x = session.Variable("X");
  const Vector d = session.Variable("D");
  const Vector y = session.Variable("Y");
  session.Run("MATCH;Lhs=y;NBT=3$");
  const auto score = [&](size_t i) {
    return 0.5 * std::erfc(-(b[0] + b[1] * x[i]) / std::numbers::sqrt2);
  };
  double sum = 0;
  double treated = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (d[i] == 0) continue;
    double best = 1e300;
    double y0 = 0;
    for (size_t j = 0; j < x.size(); ++j) {
      if (d[j] == 1) continue;
      const double distance = std::abs(score(i) - score(j));
      if (distance < best) {
        best = distance;
        y0 = y[j];
      }
    }
    sum += y[i] - y0;
    ++treated;
  }
  EXPECT_NEAR(session.Scalar("TRT_EFCT"), sum / treated, 1e-9);
  EXPECT_EQ(session.Scalar("NTREATED"), treated);
  EXPECT_EQ(session.Scalar("NUSED"), 400);
  EXPECT_GT(session.Scalar("SD_TRTMT"), 0);
  EXPECT_THAT(session.output(), HasSubstr("Nearest Neighbor  Using average of  1 closest"));
  EXPECT_THAT(session.output(), HasSubstr("| Observations         "));
  // The blocks of scores, and each observation's.
  const Matrix bounds = session.NamedMatrix("PSRANGES");
  EXPECT_GE(bounds.rows(), 6);
  const Vector blocks = session.Variable("PS_RANGE");
  EXPECT_EQ(*std::ranges::min_element(blocks), 1);
  EXPECT_EQ(*std::ranges::max_element(blocks), static_cast<double>(bounds.rows() - 1));
}

// A caliper so narrow that most treated find no control: the effect is that of the treated that
// do, each against the mean of its controls within the caliper.
TEST_F(Matching, AveragesTheEffectOverTheTreatedThatFoundControls) {
  const Vector b = session.Estimates();
  const Vector x = session.Variable("X");
  const Vector d = session.Variable("D");
  const Vector y = session.Variable("Y");
  const double r = 0.0005;
  session.Run("MATCH;Lhs=y;Range=0.0005;NBT=1$");
  const auto score = [&](size_t i) {
    return 0.5 * std::erfc(-(b[0] + b[1] * x[i]) / std::numbers::sqrt2);
  };
  double sum = 0;
  double matched = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (d[i] == 0) continue;
    double total = 0;
    double controls = 0;
    for (size_t j = 0; j < x.size(); ++j) {
      if (d[j] == 0 && std::abs(score(i) - score(j)) <= r) {
        total += y[j];
        ++controls;
      }
    }
    if (controls == 0) continue;
    sum += y[i] - total / controls;
    ++matched;
  }
  ASSERT_LT(matched, 0.8 * session.Scalar("NTREATED"));
  EXPECT_NEAR(session.Scalar("TRT_EFCT"), sum / matched, 1e-9);
}

TEST_F(Matching, TakesACaliperOrAKernel) {
  session.Run("MATCH;Lhs=y;Range=-5;NBT=1$");
  EXPECT_THAT(session.output(), HasSubstr("Caliper           Using distance of"));
  EXPECT_EQ(session.Scalar("SD_TRTMT"), 0);  // one replication
  session.Run("MATCH;Lhs=y;Kernel;Normal;Smooth=0.3;NBT=2$");
  EXPECT_THAT(session.output(), HasSubstr("Normal   pdf kernel with bandwidth = 0.0600"));
  session.Run("MATCH;Lhs=y;Common;Kernel;Smooth=0.1;NBT=2$");
  EXPECT_THAT(session.output(), HasSubstr("Epanechnikov kernel with bandwidth = 0.1000"));
  EXPECT_THAT(session.output(), HasSubstr("Number used (in common support)  ="));
}

TEST_F(Matching, RefusesWhatItCannotMatch) {
  const std::pair<std::string, std::string> cases[] = {
      {"MATCH;Lhs=one$", "ONE is not a valid outcome variable."},
      {"MATCH;Lhs=y;Range=0.6$", "Unuseable value of range given with ;RANGE=value"},
      {"CREATE;k=1$\nMATCH;Lhs=k$", "There is no variation in the outcome variable. Check data."},
      {"SAMPLE;1-100$\nMATCH;Lhs=y$", "100 valid obs. is too small for matching analysis"},
      {"SAMPLE;1-400$\nCREATE;d=.5*d$\nMATCH;Lhs=y$", "Invalid treatment dummy: Obs/Row="},
  };
  for (const auto& [command, text] : cases) {
    EXPECT_THAT(session.Errors(command), ElementsAre(770)) << command;
    EXPECT_THAT(session.output(), HasSubstr(text)) << command;
  }
  Session fresh;
  fresh.Run("SAMPLE;1-5$\nCREATE;y=Trn(1,1)$");
  EXPECT_THAT(fresh.Errors("MATCH;Lhs=y$"), ElementsAre(770));
  EXPECT_THAT(fresh.output(), HasSubstr("MATCHing command must be preceded by PROBIT or LOGIT"));
}

// With three treated among 150, some bootstrap samples hold none; they are drawn again, so that no
// replication gives an estimate of 0.
TEST(MatchingBootstrap, DrawsAgainASampleWithoutTreated) {
  Session session;
  session.Run(
      "CALC;Ran(2)$\nSAMPLE;1-150$\nCREATE;x=Rnn(0,1);d=0;e=Rnn(0,1)$\n"
      "CREATE;d(10)=1;d(77)=1;d(120)=1$\nCREATE;y=x+e+2*d$\nPROBIT;Lhs=d;Rhs=one,x;Hold$");
  session.Run("MATCH;Lhs=y;List;NBT=25$");
  EXPECT_THAT(session.output(), HasSubstr("Boootstrap estimate  25"));
  EXPECT_THAT(session.output(), Not(HasSubstr("=      0.000000\n")));
}

// The outcome's variance is that of its deviations, also far from 0.
TEST_F(Matching, SeesTheVariationOfAnOutcomeOfLargeLevel) {
  session.Run("MATCH;Lhs=y;NBT=1$");
  const double effect = session.Scalar("TRT_EFCT");
  EXPECT_THAT(session.Errors("CREATE;level=1e10+y$\nMATCH;Lhs=level;NBT=1$"), ElementsAre());
  EXPECT_NEAR(session.Scalar("TRT_EFCT"), effect, 1e-4);
  EXPECT_THAT(session.Errors("CREATE;flat=123456789.3$\nMATCH;Lhs=flat;NBT=1$"), ElementsAre(770));
}

// An invalid treatment is shown with the observation's place in the sample, which here is not its
// row nor its place among the complete observations.
TEST_F(Matching, NamesTheObservationOfAnInvalidTreatment) {
  EXPECT_THAT(session.Errors("SAMPLE;11-400$\nCREATE;d(20)=.5;y(15)=-999$\nMATCH;Lhs=y$"),
              ElementsAre(770));
  EXPECT_THAT(session.output(), HasSubstr("Invalid treatment dummy: Obs/Row=    10/    20="));
}

// The size of the sample is checked before the outcome.
TEST(MatchingLimits, RefusesMoreThan200000Observations) {
  Session session;
  session.Run(
      "ROWS;200001$\nCALC;Ran(3)$\nSAMPLE;1-200001$\nCREATE;x=Rnn(0,1);d=(x+Rnn(0,1))>0$\n"
      "SAMPLE;1-500$\nPROBIT;Lhs=d;Rhs=one,x;Hold$\nSAMPLE;1-200001$");
  EXPECT_THAT(session.Errors("MATCH;Lhs=one$"), ElementsAre(770));
  EXPECT_THAT(session.output(), HasSubstr("MATCH can only analyze up to 200,000 observations."));
}

// MATCH leaves out the observations that miss a value itself, and says nothing of taking them as
// data.
TEST_F(Matching, LeavesOutIncompleteObservationsWithoutAWarning) {
  session.Run("CREATE;y(5)=-999;x(9)=-999$\nMATCH;Lhs=y;NBT=1$");
  EXPECT_THAT(session.output(), HasSubstr("Number of valid (complete) obs.  =    398"));
  EXPECT_THAT(session.output(), Not(HasSubstr("missing value code")));
}

// An index variable that is constant among the treated and among the controls of a block is
// tested there: only the empty middle block is marked as untested.
TEST(MatchingBalance, TestsAVariableThatIsConstantWithinABlock) {
  Session session;
  session.Run(
      "CALC;Ran(5)$\nSAMPLE;1-1200$\nCREATE;x2=Rnu(0,1)>.5;x3=Rnu(0,1)>.7"
      ";d=(x2+.5*x3+Rnn(0,1))>.7;y=d+x2+Rnn(0,1)$\nPROBIT;Lhs=d;Rhs=one,x2,x3;Hold$");
  session.Run("MATCH;Lhs=y;NBT=1;List$");
  const std::string& shown = session.output();
  for (const char* line : {"X2            4        1.000000       1.000000    0.00 1.0000\n",
                           "X3            2        1.000000       1.000000    0.00 1.0000\n",
                           "X2            3        0.000000       0.000000    0.00 1.0000 *"}) {
    EXPECT_THAT(shown, HasSubstr(line));
  }
  EXPECT_THAT(shown, Not(HasSubstr("1.000000       1.000000    0.00 1.0000 *")));
}

}  // namespace
}  // namespace rorode
