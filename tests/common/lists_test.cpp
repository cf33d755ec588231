/*
 * Checks how variable lists, option values and names are read from command text, and how the data
 * area keeps its columns. The Lists tests share a session with four short variables, a namelist
 * and a scalar, and turn text into formulas, values or errors that can be compared. The DataArea
 * tests use a DataAreaState of their own and follow columns through sharing, writing, growth and
 * removal. In both, -999 marks a missing value, and the data area cuts larger magnitudes to 1e18.
 */
#include <gmock/gmock.h>

#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "format/pages.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class Lists : public testing::Test {
 protected:
  Lists() {
    session.SetVariable("X1", {1, 2, 3, 4});
    session.SetVariable("X2", {-3, 0, -999, 8});
    session.SetVariable("X3", {2, 0, 5, 4});
    session.SetVariable("G", {1, 1, 2, 2});
    session.Run("NAMELIST;L=x1,x2,x3$\nCALC;i=2$");
    const VariableId group = *engine.data().Find("G");
    // GMN takes its groups from this panel setup, so the variable G must exist before its handle
    // is looked up here.
    engine.table<PanelSetup>().variables = {group, group};
  }

  // Expands the list and writes each term back in its canonical form, joined by blanks. A list
  // that cannot be expanded leaves as a CommandError, which the refusal test relies on.
  std::string Formulas(std::string_view list, ListRules rules = ListRules::ForModel()) {
    std::vector<std::string> formulas;
    for (const Term& term : ExpandVariableList(engine, list, rules)) {
      formulas.push_back(TermFormula(engine.data(), term));
    }
    return Join(formulas, " ");
  }

  // Evaluates only the first term of the expansion, so an item should expand to exactly one.
  Vector Values(std::string_view item) {
    return GatherTerm(engine, ExpandVariableList(engine, item, ListRules::ForModel())[0])
        .ToVector();
  }

  Session session;
  // Declared after session because it is bound from it, and members are initialized in the order
  // of declaration.
  Engine& engine = session.engine();
};

TEST_F(Lists, ExpandEveryForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"ONE,,X1", "ONE X1"},
      {"*", "ONE X1 X2 X3 G _SAMPLE_"},
      {"X*,*3", "X1 X2 X3 X3"},
      {"L.", "X1 X2"},
      {"L~X2", "X1 X3"},
      {"L~:I", "X1 X3"},
      {"L:3,X:I,X\\I\\", "X3 X2 X2"},
      {"X1[-1],X2[2]", "X1[-1] X2[+2]"},
      {"X1*X2^2,X1/X2,X3^.5,LOG(X1)", "X1*X2^2 X1/X2 X3^0.5 LOG(X1)"},
      {"L.*G", "X1*G X2*G"},
      {"GMN(X1,X2),G", "GMN(X1) GMN(X2) G"},
  };
  for (const auto& [list, formulas] : cases) EXPECT_EQ(Formulas(list), formulas) << list;
  // Under the listing rule a range may run past the names that exist: of X2 to X9 only X2 and X3
  // remain.
  EXPECT_EQ(Formulas("X:2-9", {.listing = true}), "X2 X3");
}

TEST_F(Lists, RefuseWhatTheyCannotMean) {
  const std::pair<const char*, const char*> cases[] = {
      {"X1,NOSUCH", "The unidentifiable string is NOSUCH"},
      {"L~:4", "# is < 0 or > number of variables"},
      {"L:4", "Error    450"},
      {"X1^0", "Error     71"},
      {"X1[-100]", "Error     71"},
      {"Q*", "Error     71"},
  };
  for (const auto& [list, message] : cases) {
    EXPECT_THROW(Formulas(list), CommandError) << list;
    EXPECT_THAT(session.output(), HasSubstr(message));
  }
  // This variant returns nothing instead of throwing, and turns down computed and lagged terms
  // that the model rules accept.
  EXPECT_FALSE(TryExpandVariableList(engine, "X1*X2"));
  EXPECT_FALSE(TryExpandVariableList(engine, "X1[-1]"));
}

TEST_F(Lists, ComputedTermsAreMissingWhereTheyCannotBeComputed) {
  // The missing third row stays -999 and is not squared into a number.
  EXPECT_THAT(Values("X2^2"), ElementsAre(9, 0, -999, 64));
  EXPECT_THAT(Values("X2/X3"), ElementsAre(-1.5, -999, -999, 2));
  EXPECT_THAT(Values("X2^.5"), ElementsAre(-999, 0, -999, std::sqrt(8.0)));
  EXPECT_THAT(Values("X1[-1]"), ElementsAre(-999, 1, 2, 3));
  // A group mean skips missing rows: group 1 gives (-3+0)/2 = -1.5, and group 2 has only the 8
  // left.
  EXPECT_THAT(Values("GMN(X2)"), ElementsAre(-1.5, -1.5, 8, 8));
}

TEST_F(Lists, OfValuesAndOfLabels) {
  session.Run("MATRIX;a=[10,20,30]$");
  EXPECT_THAT(ReadOptionValue(engine, "1.5D1,I,2_-1,A(2:3),A(I),X1(4),N").values,
              ElementsAre(15, 2, -1, -1, 20, 30, 20, 4, 4));
  EXPECT_TRUE(ReadOptionValue(engine, "1(.5)3").is_grid);
  // A(2:4) reaches past the three elements of a, and 9_1 asks for nine values where 8 is passed as
  // the third argument.
  for (const char* list : {"", "1,Q", "A(2:4)", "0_1", "1.2.3", "1E301", "9_1", "X1"}) {
    EXPECT_FALSE(TryReadOptionValue(engine, list, 8)) << list;
  }
  EXPECT_THAT(ReadListFromCommand(engine, "2_Y,L,LONGERNAME"),
              ElementsAre("Y1", "Y2", "X1", "X2", "X3", "LONGERNA"));
  EXPECT_EQ(ParseTitleOption(engine, "Run \\i of \\x:i."), "Run 2 of X2.");
}

// A name is 8 characters: a longer word that could be a name is its first 8 wherever it is read.
TEST_F(Lists, ALongerNameIsItsFirstEightCharacters) {
  // Names that differ only after the eighth character are one name: abcdefghij1, ABCDEFGHIJ2 and
  // abcdefghij9 all mean ABCDEFGH. Hence the dot product below multiplies [1,2] by itself and
  // gives 1+4 = 5.
  session.Run(
      "CREATE;abcdefghij1=x1$\nCALC;scalarlongname=5$\nMATRIX;matrixlongname=[1,2]$\n"
      "NAMELIST;longlist9=x1,x3$");
  EXPECT_EQ(Formulas("ONE,ABCDEFGHIJ2,LONGLIST9"), "ONE ABCDEFGH X1 X3");
  const std::pair<const char*, double> cases[] = {
      {"CALC;r=abcdefghij9(3)$", 3},    {"CALC;r=xbr(abcdefghij9)$", 2.5},
      {"CALC;r=scalarlongname*2$", 10}, {"CALC;r=matrixlongname(2)$", 2},
      {"CALC;r=scalarlongnamex+1$", 6}, {"CALC;r=dot(matrixlongnamex,matrixlong)$", 5},
  };
  for (const auto& [command, value] : cases) {
    EXPECT_THAT(session.Errors(command), testing::IsEmpty()) << command;
    EXPECT_EQ(session.Scalar("R"), value) << command;
  }
  // What cannot be a name is not cut to one.
  session.Run("CALC;list;scalarlongname*2$");
  EXPECT_THAT(session.output(), HasSubstr("*Result*=       10.0000000"));
  // Cut to eight characters this would be SCALARLO, which exists, so the lookup has to judge the
  // whole word first.
  EXPECT_FALSE(LookupName(engine, engine.scalars(), "SCALARLONG*2"));
}

TEST_F(Lists, NewNamesAreChecked) {
  const std::pair<const char*, int> cases[] = {{"A-B", 487}, {"1A", 488}, {"PI", 489}, {"X1", 489}};
  for (const auto& [name, number] : cases) {
    EXPECT_EQ(static_cast<int>(FindNameObjection(engine, name, NameKind::Scalar).value().message),
              number)
        << name;
  }
  // An existing variable may be named again as a variable, though the same name was refused for a
  // scalar above.
  EXPECT_FALSE(FindNameObjection(engine, "X1", NameKind::Variable));
  EXPECT_EQ(UnpackNumberToName(PackNameToNumber("NORTH_9")), "NORTH_9");
  EXPECT_EQ(PackNameToNumber(""), 38 * (std::pow(40.0, 8) - 1) / 39);
}

TEST(DataArea, AGatheredColumnKeepsItsValuesAndHandlesSurviveDeletion) {
  // The size counts cells over all possible variables, as kMaxVariables * 2000 does further down;
  // here it leaves ten rows for each.
  DataAreaState data(9'000);
  const VariableId a = data.Add("A");
  const VariableId b = data.Add("B");
  data.SetColumn(b, {1, 2, -3e20});
  // Taken before the writes below, this column must go on showing 1 in its first row after the
  // cell becomes 7.
  const SharedColumn before = data.Gather(b, Sample::Range(0, 3));
  data.SetDataCell(0, b, 7);
  data.SetDataCell(10, b, 7);  // beyond the ten rows
  data.Remove(a);

  EXPECT_THAT(before.ToVector(), ElementsAre(1, 2, -1e18));
  EXPECT_TRUE(data.TakeBoundedFlag());
  // The handle b still finds its column after a was removed, and row 10, where the write had no
  // effect, reads as missing.
  EXPECT_THAT(data.Gather(b, Sample::OfRows({0, 2, 10})).ToVector(), ElementsAre(7, -1e18, -999));
  EXPECT_FALSE(data.Contains(a));
}

// A reader's column is kept as it is, shared until it is written, and copied when it grows.
TEST(DataArea, AReadColumnIsSharedUntilWrittenAndGrowsIntoMissingValues) {
  DataAreaState data(9'000);
  const VariableId a = data.Add("A");
  ReadColumn values = {4, -2e19, 6};
  const double* const read = values.data();
  data.SetReadColumn(a, std::move(values), 1);
  const SharedColumn shared = data.Gather(a, Sample::Range(0, 3));
  // The same address shows that the reader's buffer was taken over, not copied, even though -2e19
  // had to be bounded.
  EXPECT_EQ(shared.data(), read);
  EXPECT_TRUE(data.TakeBoundedFlag());
  data.SetDataCell(0, a, 5);
  // Writing row 4 of a three-row column extends it to five rows and leaves row 3, which nobody
  // wrote, missing.
  data.SetDataCell(4, a, 8);

  EXPECT_THAT(shared.ToVector(), ElementsAre(4, -1e18, 6));
  EXPECT_THAT(data.Gather(a, Sample::Range(0, 5)).ToVector(), ElementsAre(5, -1e18, 6, -999, 8));
  EXPECT_EQ(data.filled_rows(), 5u);
}

// Growing, copying and moving a reader's column keep its values, and columns whose room lies side
// by side in one mapping are kept, written and dropped one by one.
TEST(DataArea, ReadColumnsKeepTheirValuesWhereverTheirRoomIs) {
  ReadColumn grown;
  for (int i = 0; i < 1000; ++i) grown.push_back(i);
  grown.resize(1001, -1);
  grown.reserve(5000);
  ReadColumn copy = grown;
  copy[0] = 7;
  EXPECT_EQ(grown[0], 0);
  EXPECT_EQ(copy.size(), 1001u);
  EXPECT_EQ(copy[999], 999);
  EXPECT_EQ(copy[1000], -1);

  format::RunsOnLargePages room = format::TakeRunsOnLargePages(3, 2000 * sizeof(double));
  std::vector<ReadColumn> columns(3, grown);
  for (size_t j = 0; j < columns.size(); ++j) {
    // Marks each column with its own number, so that a mix-up between neighbouring runs shows in
    // the values read later.
    columns[j][1] = static_cast<double>(j);
    columns[j].MoveTo(std::move(room.runs[j]), 2000);
    EXPECT_EQ(columns[j].data(), reinterpret_cast<double*>(room.first + j * room.pitch));
  }
  // Gives up the test's own hold on the mapping; from here the columns alone must keep their
  // memory alive.
  room = {};
  DataAreaState data(kMaxVariables * 2000);
  std::vector<VariableId> variables;
  for (size_t j = 0; j < columns.size(); ++j) {
    variables.push_back(data.Add("V" + std::to_string(j)));
    data.SetReadColumn(variables[j], std::move(columns[j]));
  }
  data.Clear(variables[0]);
  data.SetDataCell(2, variables[1], 8);
  // Row 1500 lies beyond the 1001 values held but within the room for 2000, so the rows between
  // become missing.
  data.SetDataCell(1500, variables[2], 9);
  EXPECT_THAT(data.Gather(variables[1], Sample::Range(0, 4)).ToVector(), ElementsAre(0, 1, 8, 3));
  // The range starts at row 999 and takes three rows: the last value pushed, the -1 filled in by
  // resize, and the first row of the gap.
  EXPECT_THAT(data.Gather(variables[2], Sample::Range(999, 3)).ToVector(),
              ElementsAre(999, -1, -999));
  EXPECT_EQ(data.GetDataCell(1500, variables[2]), 9);
  EXPECT_EQ(data.GetDataCell(1, variables[2]), 2);
}

}  // namespace
}  // namespace rorode
