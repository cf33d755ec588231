// ROSTER keeps the lines that plots take for labels, sorted by their values if they have any.
#include <gmock/gmock.h>

#include "common/text_tables.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;

std::vector<std::string> Lines(Session& session) {
  std::vector<std::string> lines;
  for (const auto& entry : session.engine().table<RosterTable>().entries) {
    lines.push_back(entry.text);
  }
  return lines;
}

TEST(Roster, KeepsItsLinesInOrderOrByValue) {
  Session session;
  session.Run("ROSTER;List=Alpha\\Beta\\Gamma$");
  EXPECT_THAT(Lines(session), ElementsAre("Alpha", "Beta", "Gamma"));
  session.Run("CALC;x=3$\nROSTER;List=A=2\\B=5\\C=x;Valulist$");
  EXPECT_THAT(Lines(session), ElementsAre("B", "C", "A"));
}

// A failed ROSTER leaves none of the roster before it.
TEST(Roster, AFailureKeepsOnlyTheLinesReadBeforeIt) {
  Session session;
  session.Run("ROSTER;List=Alpha\\Beta\\Gamma$");
  EXPECT_THAT(session.Errors("ROSTER;List=A=1\\B=nosuch\\C=3;Valulist$"), ElementsAre(791));
  EXPECT_THAT(Lines(session), ElementsAre("A"));
  EXPECT_THAT(session.Errors("ROSTER;List=A=1\\B;Valulist$"), ElementsAre(791));
  EXPECT_THAT(Lines(session), ElementsAre("A"));
  EXPECT_THAT(session.Errors("ROSTER;Valulist$"), ElementsAre(791));
  EXPECT_THAT(Lines(session), ElementsAre());
}

}  // namespace
}  // namespace rorode
