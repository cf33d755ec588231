/*
 * Runs commands that choose, draw, group, reorder, stack, expand and rename data through a whole
 * Session, then checks the rows, values or error numbers that result. The fixture reads six rows
 * in which row holds 1 to 6, so Rows() shows which observations the current sample has and in what
 * order. Each test gets a new session, but the commands within a test build on the state left by
 * those before them.
 */
#include "common/sample.h"

#include <gmock/gmock.h>

#include <set>

#include "common/data_area.h"
#include "common/data_tables.h"
#include "data/panel.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class Samples : public testing::Test {
 protected:
  Samples() {
    // Row 2 has a missing x, and id forms groups of 2, 3 and 1 rows; expected values in the tests
    // below are worked out from these.
    session.Run(
        "READ;Nvar=4;Nobs=6;Names=row,id,reg,x;Tags=reg$\n"
        "1 1 north 5\n2 1 south .\n3 2 east 2\n4 2 north 9\n5 2 east 1\n6 5 south 7\n"
        "NAMELIST;xs=one,x$\nCALC;k=2$");
  }
  Vector Rows() { return session.Variable("ROW"); }
  Session session;
};

TEST_F(Samples, AreChosenByRangesConditionsAndTags) {
  // REJECT;x>5 keeps row 2, since a missing x does not count as above 5. New starts again from all
  // rows: after SAMPLE;2, rejecting x>5 leaves 1, 2, 3 and 5. In the last case REJECT works on
  // rows 1-3 behind the draw, so the nine drawn rows give way to 1 and 3.
  const std::pair<std::string, Vector> cases[] = {
      {"SAMPLE;5,1-3,2-3$", {1, 2, 3, 5}},
      {"SAMPLE;2.5-4.4$", {3, 4}},
      {"SAMPLE;[k-1]-[k+1]$", {1, 2, 3}},
      {"SAMPLE;1$\nSAMPLE;Anything$", {1, 2, 3, 4, 5, 6}},
      {"SAMPLE;2-6$\nREJECT;x>5$", {2, 3, 5}},
      {"SAMPLE;2$\nREJECT;x>5;New$", {1, 2, 3, 5}},
      {"SAMPLE;2$\nINCLUDE;x>5$", {2, 4, 6}},
      {"INCLUDE;New;x>5$", {4, 6}},
      {"REJECT;xs=.$", {1, 3, 4, 5, 6}},
      {"SAMPLE;[reg]=north,south$", {1, 2, 4, 6}},
      {"REJECT;[reg]#east$", {3, 5}},
      {"CREATE;groupset=row<4$\nINCLUDE;New;{reg}=north,east$", {1, 3}},
      {"SAMPLE;1-3$\nDRAW;N=9;Rep$\nREJECT;row=2$", {1, 3}},
  };
  for (const auto& [commands, rows] : cases) {
    session.Run("SAMPLE;All$\n" + commands);
    EXPECT_EQ(Rows(), rows) << commands;
  }
}

TEST_F(Samples, StayAsTheyWereAfterAFailure) {
  // The sample holds three rows, so DRAW;N=3 without Rep fails: such a draw must be smaller than
  // its sample. REJECT;row>0 fails because no row would be left.
  const std::pair<std::string, int> cases[] = {
      {"SAMPLE;5-3", 38},         {"SAMPLE;1-100001", 38},
      {"SAMPLE;1-q", 37},         {"SAMPLE;1-[1/0]", 813},
      {"REJECT;row>0", 29},       {"REJECT;[no]=a", 721},
      {"DRAW;N=3", 452},          {"REJECT;[reg]=northeast", 721},
      {"DRAW;N=100001;Rep", 453}, {"DRAW;Rep", 453},
      {"DRAW;N=1;Pds=2", 452},    {"DRAW;N=nrep", 452},
  };
  session.Run("SAMPLE;2-4$\nCALC;nrep=3$");
  for (const auto& [command, error] : cases) {
    EXPECT_THAT(session.Errors(command + "$"), testing::Contains(error)) << command;
    EXPECT_THAT(Rows(), ElementsAre(2, 3, 4)) << command;
  }
}

TEST_F(Samples, DrawsComeFromTheBaseSampleWithEqualChances) {
  // The second draw finds three different rows although the first left one, because it starts from
  // rows 2-5 again.
  session.Run("SAMPLE;2-5$\nDRAW;N=1$\nDRAW;N=3$");
  const Vector drawn = Rows();
  EXPECT_EQ(std::set(drawn.begin(), drawn.end()).size(), 3);
  session.Run("DRAW;N=8000;Replace$");
  for (const double row : {2, 3, 4, 5}) {
    EXPECT_NEAR(std::ranges::count(Rows(), row), 2000, 160);  // four standard deviations
  }
  session.Run("DRAW;N=0$");
  EXPECT_THAT(Rows(), ElementsAre(2, 3, 4, 5));
}

TEST_F(Samples, PanelsAreCountedAndDrawnByWholeGroups) {
  session.Run("SETPANEL;Cluster=id$");
  EXPECT_THAT(session.Variable("NC"), ElementsAre(2, 2, 3, 3, 3, 1));
  const DataAreaState& data = session.engine().data();
  const Grouping counts{.variable = CurrentPanel(session.engine())->group_size};
  // The check reads a size at a group's first row and steps over that many rows: 2, 3 and 1 fill
  // six rows. Of four rows, the group of 3 gets two and is incomplete; index 6 is past the rows
  // read.
  EXPECT_THAT(CheckPanelGroupCounts(data, Sample::Range(0, 6), counts).sizes, ElementsAre(2, 3, 1));
  EXPECT_EQ(CheckPanelGroupCounts(data, Sample::Range(0, 4), counts).fault,
            PanelFault::LastGroupIncomplete);
  EXPECT_EQ(CheckPanelGroupCounts(data, Sample::Range(6, 1), counts).fault,
            PanelFault::NonpositiveSize);

  session.Run("DRAW;N=20;Rep;Pds=nc$");
  const Sample& drawn = session.engine().sample();
  EXPECT_EQ(drawn.drawn_group_sizes().size(), 20);
  EXPECT_EQ(CheckPanelGroupCounts(data, drawn, counts).sizes, drawn.drawn_group_sizes());

  for (const std::string options : {"Group=nosuch", "Grp=id", "Pds=ti", "Group=id;Pds=id"}) {
    EXPECT_THAT(session.Errors("SETPANEL;" + options + "$"), ElementsAre(816)) << options;
  }
}

TEST_F(Samples, ReorderPutsPeriodsTogether) {
  EXPECT_THAT(session.Errors("REORDER;Pds=4$"), ElementsAre(726));
  // Pds=2 takes the six rows as two blocks of three, one per period, and joins their matching
  // rows: 1 with 4, 2 with 5, 3 with 6.
  session.Run("REORDER;Pds=2$");
  EXPECT_THAT(Rows(), ElementsAre(1, 4, 2, 5, 3, 6));
}

TEST_F(Samples, SetChoiceNeedsItsFourVariables) {
  EXPECT_THAT(session.Run("SETCHOICE;Group=id;Choice=row;CSet=id;NSet=ns$"),
              HasSubstr("Problem in SETCHOICE"));
  EXPECT_FALSE(session.engine().table<ChoiceSetup>().variables);
  session.Run("SETCHOICE;Group=id;Choice=row;CSet=cs;NSet=ns$");
  EXPECT_EQ(session.engine().table<ChoiceSetup>().variables->task_count,
            session.engine().data().Find("NS"));
}

TEST_F(Samples, StackMakesLongVariablesAndResetsTheSample) {
  EXPECT_THAT(session.Errors("CREATE;z=STK(row,id/x)$"), ElementsAre(802));
  // The slash starts a new block of rows, and blocks must have equally many columns. Two sampled
  // rows times two blocks give four, with the constants 0 and k repeated down their block.
  EXPECT_THAT(session.Run("SAMPLE;3-4$\nCREATE;long=STK(row,0/x,k)$"), HasSubstr("namelist LONG"));
  EXPECT_THAT(session.Variable("LONG01"), ElementsAre(3, 4, 2, 9));
  EXPECT_THAT(session.Variable("LONG02"), ElementsAre(0, 0, 2, 2));
}

TEST_F(Samples, ExpandMakesDummiesThatLastUntilTheNextModel) {
  session.Run("SAMPLE;3-6$\nREGRESS;Lhs=row;Rhs=one,#id*x$");
  EXPECT_THAT(session.Variable("ID05|"), ElementsAre(0, 0, 0, 7));
  session.Run("SAMPLE;All$\nREGRESS;Lhs=row;Rhs=one,EXPAND(id)$");
  // The group with id 1 is the base: its mean row is 1.5, and the means 4 and 6 of ids 2 and 5 lie
  // 2.5 and 4.5 above it.
  EXPECT_THAT(session.Estimates(),
              testing::Pointwise(testing::DoubleNear(1e-12), Vector{1.5, 2.5, 4.5}));
  EXPECT_THAT(session.Variable("ID=1"), ElementsAre(1, 1, 0, 0, 0, 0));
  EXPECT_FALSE(session.engine().data().Find("ID05|"));

  session.Run("CREATE;half=row/2$");
  const std::pair<std::string, int> faults[] = {{"#half", 711}, {"#id,#id", 712}, {"#no", 513}};
  for (const auto& [list, error] : faults) {
    EXPECT_THAT(session.Errors("REGRESS;Lhs=row;Rhs=" + list + "$"), testing::Contains(error));
  }
}

TEST_F(Samples, RenameGoesOnAfterABadItem) {
  EXPECT_THAT(session.Errors("RENAME;x=id;x=1a;no=a;x=k;x=wage$"),
              ElementsAre(288, 22, 291, 291, 288));
  // The last item took effect despite the errors: 5 is the x of row 1.
  EXPECT_EQ(session.Variable("WAGE")[0], 5);
  session.Run("STRING;ST1=North; South$");
  EXPECT_EQ(session.engine().table<StringTable>().texts[1], "North; South");
  EXPECT_THAT(session.Errors("STRING;ST3=abc$"), ElementsAre(292));
}

}  // namespace
}  // namespace rorode
