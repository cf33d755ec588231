#include <gmock/gmock.h>

#include <string>

#include "support/session.h"

namespace rorode {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Six situations of two alternatives. The third value of X in A is -888: that individual ignored
// it, and it counts neither among all nor among those who chose A.
void TwoAlternatives(Session& session) {
  session.SetVariable("X", {1, 4, 2, 5, -888, 6, 3, 2, 4, 1, 2, 3});
  session.SetVariable("W", {3, 1, 1, 2, 2, 2, 5, 5, 1, 1, 1, 1});
  session.SetVariable("CHOSEN", {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1});
}

TEST(AlternativeStatistics, DescribesTheAttributesOverTheSituationsAndTheChoosers) {
  Session session;
  TwoAlternatives(session);
  const std::string out = session.Run("CLOGIT;Lhs=chosen;Choices=A,B;Rhs=x,one;Describe$");
  // A: x over all is 1, 2, 3, 4, 2 (mean 2.4, sd 1.140); over its choosers 1 and 4 (2.5, 2.121).
  EXPECT_THAT(out, HasSubstr("Descriptive Statistics for Alternative A "));
  EXPECT_THAT(out, HasSubstr("| (CBS wt = 1.00000) |      3.0 observs.  |"));
  EXPECT_THAT(out, HasSubstr("| All        6.0 obs.|that chose A        |"));
  EXPECT_THAT(out, HasSubstr("  X        |    2.400      1.140|    2.500     2.121 |"));
  // B has no constant: x over all 4, 5, 6, 2, 1, 3 and over its choosers 5, 2 and 3.
  EXPECT_THAT(out, HasSubstr("  X        |    3.500      1.871|    3.333     1.528 |"));
  EXPECT_THAT(out, Not(HasSubstr("XTab_Prb")));
}

// Frequencies weigh every situation by its choosers, and the tables count each of them.
TEST(AlternativeStatistics, TabulatesFrequenciesAgainstThePredictedChoices) {
  Session session;
  TwoAlternatives(session);
  session.SetVariable("X", {1, 4, 2, 5, 1, 6, 3, 2, 4, 1, 2, 3});
  const std::string out = session.Run("CLOGIT;Lhs=w;Choices=A,B;Rhs=x;Crosstab$");
  EXPECT_THAT(out, Not(HasSubstr("Descriptive Statistics")));
  EXPECT_THAT(out, HasSubstr("Cross tabulation of actual y(ij) vs. predicted y(ij)"));
  // 13 chose A and 12 B. The slope is negative, and A is the likelier where its x is the smaller:
  // in situations 1, 2, 3 and 6, where 7 chose A and 6 B.
  EXPECT_THAT(out, HasSubstr("XTab_Frq|             A             B         Total\n"
                             "--------+------------------------------------------\n"
                             "       A|       7.00000       6.00000       13.0000\n"
                             "       B|       6.00000       6.00000       12.0000\n"
                             "   Total|       13.0000       12.0000       25.0000\n"));
}

}  // namespace
}  // namespace rorode
