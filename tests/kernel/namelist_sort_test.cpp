/*
 * Feeds namelist and sort commands as text to a Session, then checks the lists, variables, row
 * labels, messages and error numbers they leave in its engine. State carries over between the
 * commands of one test, so the order of the Run calls matters, while a new fixture gives the next
 * test fresh data. The sort tests also set the engine's sample directly: they narrow or redraw it
 * before the command and widen it to all five rows before reading the columns back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/list_tables.h"
#include "common/sample.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "support/session.h"

namespace rorode {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class ListsAndSortTest : public testing::Test {
 protected:
  ListsAndSortTest() {
    session.SetVariable("X", {3, 1, 2, 1, 0});
    session.SetVariable("Y", {10, 20, 30, 40, 50});
    session.SetVariable("Z", {5, 4, 3, 2, 1});
  }

  // A missing list gives "no list", which no joined names in these tests can equal. Commands may
  // use lower case, but the lookup here takes the upper-case name.
  std::string Members(std::string_view name) {
    const auto list = engine.namelists().Find(name);
    return list ? Join(TermNames(engine.data(), engine.namelists()[*list]), ",") : "no list";
  }

  Session session;
  // Bound to session, so it must stay declared after it.
  Engine& engine = session.engine();
};

TEST_F(ListsAndSortTest, ListsAreDefinedCombinedAndDeleted) {
  // The definitions run from left to right. D is worked out from the old A (ONE,X,Y) and C (Z,Y),
  // giving ONE,X,Z; the later a=a,z does not reach back into it.
  session.Run("NAMELIST;a=one,x,y;c=z,y$\nNAMELIST;i=AND(a,c;u=OR(a,c);d=XOR(a,c);a=a,z$");
  EXPECT_EQ(Members("I"), "Y");
  EXPECT_EQ(Members("U"), "ONE,X,Y,Z");
  EXPECT_EQ(Members("D"), "ONE,X,Z");
  EXPECT_EQ(Members("A"), "ONE,X,Y,Z");
  // Q names no list, yet A and U are still deleted.
  session.Run("NAMELIST;DELETE a,u,q$");
  EXPECT_EQ(NamesIn(engine.namelists()), (std::vector<std::string>{"C", "I", "D"}));
}

TEST_F(ListsAndSortTest, BadListsAreRefused) {
  session.Run("NAMELIST;a=x$");
  std::string many = "x";
  for (int i = 0; i < 150; ++i) many += i % 20 == 0 ? ",\nx" : ",x";
  const std::pair<std::string, int> cases[] = {{"a", 75},
                                               {"c=x;DELETE a", 75},
                                               {"a=q", 77},
                                               {"a=OR(a,q)", 77},
                                               {"x=y", 48},
                                               {"a=" + many, 78},
                                               {"(NEW)a=OR(a,a)", 805},
                                               {"(NEW)a=muchtoolongname", 805}};
  for (const auto& [text, number] : cases) {
    // Taking 0 when no error came keeps back() off an empty vector and makes the case fail by
    // comparison.
    const std::vector<int> errors = session.Errors("NAMELIST;" + text + "$");
    EXPECT_EQ(errors.empty() ? 0 : errors.back(), number) << text;
    EXPECT_EQ(Members("A"), "X") << text;
  }
  for (int i = 3; i <= 25; ++i) session.Run("NAMELIST;list" + std::to_string(i) + "=x$");
  EXPECT_EQ(session.Errors("NAMELIST;more=x$"), std::vector{74});
}

TEST_F(ListsAndSortTest, NewVariablesReplaceOldOnesOnlyByConsent) {
  session.answers = {false};
  session.Run("NAMELIST;(NEW=0)a=fresh,x$");
  EXPECT_EQ(Members("A"), "no list");
  EXPECT_FALSE(engine.data().Find("FRESH"));

  session.answers = {true};
  EXPECT_THAT(session.Run("NAMELIST;(NEW=0);a=fresh,x$"),
              HasSubstr("Existing variables cleared for the new list: X\n"));
  // U1 and M1 are new, so nothing is cleared.
  EXPECT_THAT(session.Run("NAMELIST;(NEW=U)u=u1$\nNAMELIST;(NEW)m=m1$"), Not(HasSubstr("cleared")));
  EXPECT_EQ(Members("A"), "FRESH,X");
  EXPECT_EQ(session.Variable("X"), Vector(5, 0.0));
  EXPECT_EQ(session.Variable("M1"), Vector(5, -999.0));
  for (const double draw : session.Variable("U1")) EXPECT_TRUE(draw > 0 && draw < 1);
}

TEST_F(ListsAndSortTest, SortMovesEachVariableOnceWithinTheSample) {
  engine.table<ObservationLabels>().labels = {"a", "b", "c", "d", "e"};
  engine.sample() = Sample::Range(0, 4);
  // Y comes both by itself and through list a. The rows of X's first four values are taken in the
  // order 2,4,3,1, ties keeping their order; applying that twice would turn Y into 40,10,30,20.
  // Row five lies outside the sample and stays put.
  session.Run("NAMELIST;a=one,x,y$\nSORT;Lhs=x;Rhs=a,y;Labels$");
  engine.sample() = Sample::Range(0, 5);
  EXPECT_EQ(session.Variable("X"), (Vector{1, 1, 2, 3, 0}));
  EXPECT_EQ(session.Variable("Y"), (Vector{20, 40, 30, 10, 50}));
  EXPECT_EQ(session.Variable("Z"), (Vector{5, 4, 3, 2, 1}));
  EXPECT_EQ(Join(engine.table<ObservationLabels>().labels, ""), "bdcae");

  EXPECT_EQ(session.Run("SORT;Lhs=y;Rhs=z;Desc$"), "Y        was sorted carrying   1 variables.\n");
  EXPECT_EQ(session.Variable("Z"), (Vector{1, 4, 3, 5, 2}));
  EXPECT_EQ(session.Run("SORT;Lhs=x,y$"), "SORT must have a LHS variable. Unable to continue.\n");
}

TEST_F(ListsAndSortTest, SortLosesNoValueOfADrawnSample) {
  // Position 0 is drawn twice. Writing back the four sorted draws 1,2,3,3 would lose a value, so
  // the three distinct rows are sorted among themselves.
  engine.sample() = Sample::Drawn(engine.sample(), {2, 0, 0, 1});
  session.Run("SORT;Lhs=x$");
  engine.sample() = Sample::Range(0, 5);
  EXPECT_EQ(session.Variable("X"), (Vector{1, 2, 3, 1, 0}));
}

}  // namespace
}  // namespace rorode
