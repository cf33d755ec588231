/*
 * Runs the commands that bring data in, READ, IMPORT, APPEND and MERGE, on small files and inline
 * lines, and compares variables, labels, error codes and warnings with what is expected. Most
 * tests write a file to a scratch folder, run a command in a new Session and look at the result
 * through Names, Cells and Labels. Long generated files take the text reader through its fast
 * road, its general reader and its work on several threads. Binary, Stata, workbook and worksheet
 * files are copied from the test data or built byte by byte.
 */
#include <gmock/gmock.h>

#include <cstdio>
#include <random>

#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "data/read_commands.h"
#include "data/readers/number_text.h"
#include "data/readers/sheet.h"
#include "format/bytes.h"
#include "support/scratch_folder.h"
#include "support/session.h"

// OpenMP's own switches, which need no header or compiler option.
extern "C" int omp_get_max_threads();
extern "C" void omp_set_num_threads(int count);

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// The missing code of a session that has not been given another; the case with MissingValue=-1
// expects -1 in its place.
constexpr double kMissing = -999;

// Joins the names with one blank, in the order of the area. It is empty when no variable is
// stored, which is how the tests see that a refused read left nothing.
std::string Names(Session& session) {
  std::string names;
  for (const VariableId variable : session.engine().data().variables()) {
    names += (names.empty() ? "" : " ") + session.engine().data().name(variable);
  }
  return names;
}

// Every variable over the sample, row by row.
Vector Cells(Session& session) {
  // Only rows of the sample are taken, so the result also shows which sample the read has set. Two
  // rows of three variables give six cells, the first three from the first row.
  const DataAreaState& data = session.engine().data();
  Vector cells;
  for (const size_t row : session.engine().sample()) {
    for (const VariableId variable : data.variables())
      cells.push_back(data.GetDataCell(row, variable));
  }
  return cells;
}

// The reference points into the session's own table, so it must not be kept beyond the session.
const std::vector<std::string>& Labels(Session& session) {
  return session.engine().table<ObservationLabels>().labels;
}

TEST(ReadText, TakesEachLayout) {
  struct Case {
    std::string command, file, content, names;
    Vector cells;
  };
  // Some results need tracing. A name is cut to 8 characters before its blank is dropped, so
  // "first name" becomes "first na" and then FIRSTNA. Between semicolons a comma is the decimal
  // sign, so 1,5 is 1.5, but in a quoted field of a comma file it is dropped, so "1,234" is 1234.
  // A first column of text that has no name, or whose values are all text beside numbers, is taken
  // for labels and gives no variable.
  const Case cases[] = {
      {"IMPORT",
       "a.csv",
       "a,first name,c\n1,,3\n 4 ,$5,\n",
       "A FIRSTNA C",
       {1, kMissing, 3, 4, kMissing, kMissing}},
      {"IMPORT", "a.csv", "\"\",\"x\"\n\"1\",\"1,234\"\n", "X1 X", {1, 1234}},
      {"IMPORT", "a.csv", "\xEF\xBB\xBFx,y,\r\n1,2,\r\n3,4,", "X Y", {1, 2, 3, 4}},
      {"IMPORT", "a.csv", "1,2\n3,4\n", "X1 X2", {1, 2, 3, 4}},
      // Delimiters alone: rows of missing values, which are the sample.
      {"IMPORT", "a.csv", ",,,\n,,,\n,,,\n", "X1 X2 X3", Vector(6, kMissing)},
      {"IMPORT", "a.csv", "x,y\n,\n", "X Y", {kMissing, kMissing}},
      {"IMPORT", "a.csv", "x,y\nNA,2\n3,NaN\n", "X Y", {kMissing, 2, 3, kMissing}},
      {"IMPORT", "a.csv", "state,x,y\nOhio,1,2\n", "X Y", {1, 2}},
      {"IMPORT", "a.csv", "x,y\nr1,1.5,2\nr2,3,4\n", "X Y", {1.5, 2, 3, 4}},
      {"IMPORT", "a.csv", "state,x,y,\r\nOhio,1,2,\r\n", "X Y", {1, 2}},
      {"IMPORT", "a.csv", "x,y\nr1,1.5,2,\nr2,3,4,\n", "X Y", {1.5, 2, 3, 4}},
      {"IMPORT", "a.csv", "x,y,\nr1,1.5,2,\nr2,3,4,", "X Y", {1.5, 2, 3, 4}},
      {"IMPORT", "a.txt", "\"x\" \"y\"\n\"r1\" 1.5 2\n\"r2\" NA 4\n", "X Y", {1.5, 2, kMissing, 4}},
      {"IMPORT",
       "a.csv",
       "x,t,y\n1,\"two\nlines\",2\n3,5\" disk,4\n",
       "X T Y",
       {1, kMissing, 2, 3, kMissing, 4}},
      {"IMPORT", "a.csv", "x;y;z\n1,5;;-2,25\n", "X Y Z", {1.5, kMissing, -2.25}},
      {"IMPORT", "a.csv", "x;y\n1,5;-2,25\n3;4\n", "X Y", {1.5, -2.25, 3, 4}},
      {"IMPORT", "a.tsv", "x\tt\ty\n1\tNew York, NY\t2\n", "X T Y", {1, kMissing, 2}},
      {"IMPORT",
       "a.csv",
       "u,v,w\n1,2,3\n4,5\n7,8,9\n",
       "U V W",
       {1, 2, 3, 4, 5, kMissing, 7, 8, 9}},
      {"IMPORT", "a.tsv", "u\tv\n1\n3\t4\n", "U V", {1, kMissing, 3, 4}},
      {"READ",
       "a.csv",
       "t,x\nKorea (South),1\n\n2,PI\n\n\n9,9\n",
       "T X",
       {kMissing, 1, 2, kMissing}},
      {"READ",
       "a.txt",
       "a d,,c\n1 2,3\n. - +\n1D2\t.5 6 7\n",
       "A D C",
       {1, 2, 3, kMissing, kMissing, kMissing, 100, .5, 6}},
      {"READ;Nvar=4",
       "a.txt",
       "1 2\n3 4\n5 6 7 8\nEnd Data\n9 9 9 9\n",
       "X1 X2 X3 X4",
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"READ;Nvar=2;Nobs=1;Names(X2=age)", "a.txt", "1 2\n3 4\n", "X1 AGE", {1, 2}},
      {"READ;Nvar=2;Nobs=3;Names=2;ByVariables",
       "a.txt",
       "p\nq\n1 2 3\n4 5 6\n",
       "P Q",
       {1, 4, 2, 5, 3, 6}},
      {"READ;Nvar=2;Format=(F3.1,1X,F2.0)", "a.txt", "125x 7\n   x-1\n", "X1 X2", {12.5, 7, 0, -1}},
      {"READ;Nvar=2", "a.txt", "(F2.0,\nF2.1)\n1234\n", "X1 X2", {12, 3.4}},
      {"READ;Nvar=2;Names=1;Format=1", "a.txt", "u v\n(2F1.0)\n12\n", "U V", {1, 2}},
      {"READ;Nvar=2;Blanks;Format=(F5.2,2X,F3.0)",
       "a.txt",
       " 1234   12\n       1\n",
       "X1 X2",
       {12.34, 12, kMissing, 100}},
      {"READ;Nvar=3;Blanks;Format=(/2(F2.0,1X)/F1.0)",
       "a.txt",
       "skip\n 1x 2\n3\nskip\n .x 5\n6\n",
       "X1 X2 X3",
       {1, 2, 3, kMissing, 5, 6}},
      {"IMPORT;Recode(sex(male=0,female=1),k(a=7))",
       "a.csv",
       "sex,k\nFemale,a\nmale,3\nx,b\n",
       "SEX K",
       {1, 7, 0, 3}},
      {"READ;MissingValue=-1", "a.csv", "x,y\n,2\n", "X Y", {-1, 2}},
  };
  const ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + "\n" + c.content);
    Session session;
    // The cases share a folder and mostly one file name, so each write replaces the file of the
    // case before; the session is new each time.
    folder.Write(c.file, c.content);
    session.Run(c.command + ";File=" + c.file + "$");
    EXPECT_EQ(Names(session), c.names);
    EXPECT_EQ(Cells(session), c.cells);
  }
}

TEST(ReadText, RefusesWhatItCannotReadAndStoresNothing) {
  // Each text is added to a READ of a file with the names x and y and one row, and the codes must
  // come in exactly this order. In "Nvar=3;Nobs=100000", for example, 300,000 cells are asked of
  // an area of 200,000.
  const std::pair<std::string, std::vector<int>> cases[] = {
      {"Nobs=10", {5}},
      {"Nvar=2;Nobs=0", {4}},
      {"Nvar=3;Names=a,b", {12}},
      {"Nvar=2;Names(X3=a)", {22}},
      {"Nvar=2;Names=81", {326}},
      {"Nvar=2;Names=5", {10}},
      {"Nvar=5", {9}},
      {"Nvar=900;Nobs=1", {8}},
      {"Nvar=2000000000", {7}},
      {"Nvar=3;Nobs=100000", {522}},
      {"Nvar=2;Format=F", {6}},
      {"Nvar=2;Format=(2F1.0)", {532}},
      {"Nvar=2;Blanks", {11}},
      {"Nvar=2;Blanks;Format=(2(F1.0/F1.0))", {328}},
      {"Nvar=2;Blanks;Format=(2(2(F1.0)))", {329}},
      {"Nvar=2;Blanks;Format=(0(F1.0))", {330}},
      {"Nvar=2;Blanks;Format=(500X,F1.0)", {18}},
      {"Nvar=2;Labels=1;Format=(2F1.0)", {527, 4}},
      {"Nvar=2;Matrix=m", {598}},
      {"Nvar=2;Nobs=25001;Matrix=m", {599}},
      {"Tags=z", {529}},
      {"Recode(z(a=1))", {714}},
      {"Recode(x(a=q))", {530}},
      {"Nvar=2;Format=BIN;Size=4;Cols=2,1", {526}},
      {"Format=EViews", {277}},
      {"Format=Stata", {9}},
  };
  const ScratchFolder folder;
  folder.Write("a.txt", "x y\n1 2\n");
  for (const auto& [options, errors] : cases) {
    Session session(200'000);
    // The CALC after the READ would print its mark if it ran, so the absence of "[CALC]" shows
    // that the error ended the run.
    EXPECT_EQ(session.Errors("READ;File=a.txt;" + options + "$\nCALC;List;1$"), errors) << options;
    EXPECT_THAT(Names(session), IsEmpty()) << options;
    EXPECT_THAT(session.output(), Not(HasSubstr("[CALC]"))) << "the run went on after " << options;
  }
}

// A file of a kind that is not read is named for what it is; one whose lines end with CR alone is
// read.
TEST(ReadText, SaysWhatAFileThatIsNotReadIs) {
  using namespace std::string_literals;
  const ScratchFolder folder;
  folder.Write("book.xlsx", "PK\x03\x04\x14\x00\x06\x00[Content_Types].xml"s);
  folder.Write("new.dta", "<stata_dta><header><release>118</release>"s);
  // The literal is split because an escape takes in the characters after it: \xFE would swallow
  // the "a", and \0 followed by "2" would be read as the octal \02. The suffix s keeps the zero
  // bytes, at the first of which a plain C string would end.
  folder.Write("wide.csv",
               "\xFF\xFE"
               "a\0,\0b\0\n\0"
               "1\0,\0"
               "2\0\n\0"s);
  folder.Write("mac.csv", "a,c\r1,2\r3,4\r");
  const std::pair<std::string, std::string> cases[] = {
      {"book.xlsx", "The file is a zip archive, as an .xlsx workbook is, and is not read."},
      {"new.dta", "The file is a Stata file of release 118, which is not read."},
      {"wide.csv", "The file is text in UTF-16, which is not read."}};
  for (const auto& [file, said] : cases) {
    Session session;
    EXPECT_THAT(session.Errors("IMPORT;File=" + file + "$"), ElementsAre(9)) << file;
    EXPECT_THAT(session.output(), HasSubstr(said)) << file;
  }
  Session session;
  session.Run("IMPORT;File=mac.csv$");
  EXPECT_THAT(session.Variable("A"), ElementsAre(1, 3));
}

// Text in a column of numbers, and a name that is cut, are read as before but never in silence.
TEST(ReadText, SaysWhichColumnsHeldTextAndWhichNamesWereCut) {
  const ScratchFolder folder;
  folder.Write("t.csv",
               "id,answer,education_years,Region Name\n1,yes,12,a\n2,no,16,b\n3,.,9,c\n4,,NA,d\n");
  Session session;
  session.Run("IMPORT;File=t.csv$");
  EXPECT_THAT(session.Variable("ANSWER"), ElementsAre(-999, -999, -999, -999));
  // ANSWER has four missing values but only two fields to report, "yes" and "no": a point and an
  // empty field are missing values in their own right, while "NA" counts as text.
  const std::string shown = Squeezed(session.output());
  EXPECT_THAT(shown, HasSubstr("Warning 1166: Names of more than 8 characters were cut:\n"
                               "education_years is EDUCATIO\nRegion Name is REGIONN"));
  EXPECT_THAT(session.Variable("REGIONN"), ElementsAre(-999, -999, -999, -999));
  EXPECT_THAT(shown, HasSubstr("Warning 1165: Fields that are not numbers were read as missing "
                               "values:\nANSWER 2 fields, such as \"yes\"\nEDUCATIO 1 fields, "
                               "such as \"NA\"\nREGIONN 4 fields, such as \"a\""));

  // Lines that the fast road gives up after a text, which the general reader then reads whole: a
  // short line, a line of more fields than names, and a quote inside a field; and a line closed by
  // a delimiter, which the fast road reads. Each text counts once.
  folder.Write("u.csv",
               "id,answer,years\n1,yes,12\n2,maybe\n3,\"so\",7,8\n4,x,ab\"c\n5,no,\"n\",\n");
  Session again;
  again.Run("IMPORT;File=u.csv$");
  EXPECT_THAT(Squeezed(again.output()),
              HasSubstr("values:\nANSWER 5 fields, such as \"yes\"\nYEARS 2 fields, such as "
                        "\"ab\"c\""));

  // A first line of numbers is data, whose long fields are no names that were cut.
  folder.Write("v.csv", "0.123456789,1.5D-300\n2,3\n");
  // With 11 characters the first field would be cut if it were a name, so the line has to be known
  // as data before names are checked.
  Session numbers;
  numbers.Run("IMPORT;File=v.csv$");
  EXPECT_THAT(numbers.output(), Not(HasSubstr("1166")));
  EXPECT_THAT(numbers.Variable("X1"), ElementsAre(0.123456789, 2));
}

TEST(ReadText, ReplacesNamesThatWillNotDo) {
  const ScratchFolder folder;
  folder.Write("a.csv", "x,x,a.b,rho,X2,a b,ab\n1,2,3,4,5,6,7\n");
  Session session;
  // The read goes on under the new names: a warning, which ends no procedure and fails no run.
  EXPECT_THAT(session.Errors("READ;File=a.csv$"), IsEmpty());
  EXPECT_THAT(session.output(),
              HasSubstr("Warning  535: Warning: Name X        was in use. Replaced with X3"));
  EXPECT_THAT(session.output(),
              HasSubstr("Warning  536: Warning: Name A.B      is invalid. Replaced with X4"));
  EXPECT_THAT(session.output(),
              HasSubstr("Warning  489: CONFLICT: VARIABLE name RHO      already used as a SCALAR"));
  EXPECT_EQ(session.engine().run().failures, 0);
  // A replacement takes X and the number of its column, or the next number that is free. Column 2
  // cannot be X2, which the fifth field already has, so it is X3; that moves column 3 to X4 and
  // column 4 to X5. The second AB, in column 7, finds X7 free.
  EXPECT_EQ(Names(session), "X X3 X4 X5 X2 AB X7");
  EXPECT_THAT(Cells(session), ElementsAre(1, 2, 3, 4, 5, 6, 7));
}

// Long enough for several tasks, with a record over two lines that hands the rest to the slow road.
TEST(ReadText, ReadsALongFileExactlyAndReshapesTheArea) {
  std::mt19937_64 random(1);
  std::string content = "name,x,y\n";
  Vector expected;
  for (int row = 0; row < 12'000; ++row) {
    char x[40];
    // Odd rows have six decimals, even rows up to 17 significant figures, which is enough to give
    // a double back exactly. As six decimals round the number, the expected value is read from the
    // printed text and not taken from the generator.
    std::snprintf(x, sizeof x, row % 2 ? "%.6f" : "%.17g",
                  std::normal_distribution(0.0, 1e3)(random));
    // The fast road takes a short line, and hands a field that goes on in the next line, and all
    // after it, to the general reader.
    const bool is_short = row == 10'000;
    // The quoted field holds a line end, so this record covers two lines of the file. Were they
    // counted as two rows, the label of row 11,999 and all cells after this one would be out of
    // place.
    const std::string field = row == 11'000 ? "\"" + std::string(x) + "\n\"" : std::string(x);
    content += "r" + std::to_string(row) + "," + field +
               (is_short ? "" : "," + std::to_string(row)) + "\n";
    expected.insert(expected.end(),
                    {std::strtod(x, nullptr), is_short ? kMissing : static_cast<double>(row)});
  }
  const ScratchFolder folder;
  folder.Write("a.csv", content);
  Session session(100'000);
  session.Run("IMPORT;File=a.csv$");
  EXPECT_TRUE(Cells(session) == expected);
  EXPECT_EQ(Labels(session).at(7000), "r7000");
  EXPECT_EQ(Labels(session).at(11'999), "r11999");
  // 100,000 cells over 12,000 rows leave room for 8 whole columns.
  EXPECT_EQ(session.engine().data().column_capacity(), 8);

  // Two columns of 12,000 rows need 24,000 cells, so an empty area of 20,000 gives error 7. The
  // area below is smaller still but already holds a variable, and there the outcome is warning 533
  // and no error.
  EXPECT_THAT(Session(20'000).Errors("IMPORT;File=a.csv$"), ElementsAre(7));
  Session narrow(900);
  narrow.SetVariable("Z", {1});
  EXPECT_THAT(narrow.Errors("IMPORT;File=a.csv$"), IsEmpty());
  EXPECT_THAT(narrow.output(), HasSubstr("Warning  533: Warning:"));
}

// More than a window of the file, read ahead in parts whose line ends were counted as they were
// read, with lines longer than a part and than a window of one thread among them, so that a chunk
// of lines may end in any part.
TEST(ReadText, ReadsTheRowsOfEveryWindowInOrder) {
  std::mt19937_64 random(3);
  std::string content = "x,y\n";
  Vector x;
  // Rows are added until the text reaches 24 MiB. About one line in 4000 has 200,000 characters or
  // more, two chosen rows have 2.5 million, and every third line ends with CR and LF.
  for (int row = 0; content.size() < (24 << 20); ++row) {
    const bool is_long = random() % 4000 == 0;
    const bool is_longer = row == 50'000 || row == 120'000;
    content += std::to_string(row) + "," +
               (is_longer ? std::string(2'500'000, 'z')
                : is_long ? std::string(200'000 + random() % 100'000, 'z')
                          : std::to_string(row % 7)) +
               (row % 3 ? "\n" : "\r\n");
    // X holds the number of its own row, so a row that is lost, repeated or out of order shows at
    // its place. The long texts are in Y, which is not compared.
    x.push_back(row);
  }
  const ScratchFolder folder;
  folder.Write("a.csv", content);
  // One thread reads the file in windows of its own size.
  const int threads = omp_get_max_threads();
  for (const int count : {threads, 1}) {
    SCOPED_TRACE(count);
    omp_set_num_threads(count);
    // Two columns need 2 * x.size() cells; the area has twice that.
    Session session(static_cast<std::size_t>(4 * x.size()));
    session.Run("IMPORT;File=a.csv$");
    EXPECT_TRUE(session.Variable("X") == x);
  }
  // The thread count outlasts the test, so the first one is put back for the tests that follow.
  omp_set_num_threads(threads);
}

// The columns of a wide file share their room, which is freed, grown, written, saved and read
// again column by column as any other: on every count of threads, and where the first lines are
// long, so that the room taken for the rows expected runs out and is taken again.
TEST(ReadText, KeepsTheColumnsOfAWideFileApart) {
  constexpr int kColumns = 300;
  constexpr int kRows = 5000;
  // The values are eighths of at most 999/8 = 124.875, so they are exact in binary and "%g" prints
  // them whole with its six figures. Row 1 of column 2 is (7 + 26) / 8 = 4.125. Since 13 and 1000
  // share no factor, no two of the 300 columns have the same value in a row, and a mix-up of
  // columns cannot go unseen.
  const auto value = [](int row, int column) { return (row * 7 + column * 13) % 1000 / 8.0; };
  const auto wide_file = [&](bool long_lines_first) {
    std::string content;
    for (int column = 0; column < kColumns; ++column) {
      content += (column ? ",v" : "v") + std::to_string(column);
    }
    content += "\n";
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        if (column) content += ',';
        const bool padded = long_lines_first && row < kRows / 10;
        // Leading zeros make the first 500 lines longer without changing a value, so column_of
        // gives the expected columns of both files.
        content += padded ? "000000000000" : "";
        char text[32];
        std::snprintf(text, sizeof text, "%g", value(row, column));
        content += text;
      }
      content += "\n";
    }
    return content;
  };
  // The two factors follow the CREATE commands below: v3+1 is column_of(3, 1, 1), and v4*2 is
  // column_of(4, 2).
  const auto column_of = [&](int column, double times = 1, double plus = 0) {
    Vector values;
    for (int row = 0; row < kRows; ++row) values.push_back(value(row, column) * times + plus);
    return values;
  };
  const ScratchFolder folder;
  folder.Write("a.csv", wide_file(false));
  folder.Write("b.csv", wide_file(true));
  const int threads = omp_get_max_threads();
  for (const int count : {threads, 1}) {
    for (const char* file : {"a.csv", "b.csv"}) {
      SCOPED_TRACE(std::to_string(count) + " threads, " + file);
      omp_set_num_threads(count);
      // Room for 8000 rows at the full number of variables, so SAMPLE;1-6000 can go past the 5000
      // rows that were read.
      Session session(kMaxVariables * 8000);
      session.Run(std::string("IMPORT;File=") + file + "$");
      ASSERT_EQ(session.engine().sample().size(), kRows);
      EXPECT_TRUE(session.Variable("V0") == column_of(0));
      EXPECT_TRUE(session.Variable("V299") == column_of(299));
      // DELETE frees the room of two columns, CREATE makes W beside the columns that are left, and
      // V5 is written over 1000 rows more than the file has. V6 is checked because a write that
      // ran out of the room of V5 could land in a neighbour. The sample goes back to 5000 rows
      // before the save, so that the comparisons below have kRows values.
      session.Run(
          "DELETE;v1,v2$\nCREATE;v3=v3+1;w=v4*2$\nSAMPLE;1-6000$\nCREATE;v5=1$\n"
          "SAMPLE;1-5000$\nSAVE;File=s$");
      EXPECT_TRUE(session.Variable("V3") == column_of(3, 1, 1));
      EXPECT_TRUE(session.Variable("W") == column_of(4, 2));
      EXPECT_TRUE(session.Variable("V5") == Vector(kRows, 1));
      EXPECT_TRUE(session.Variable("V6") == column_of(6));
      // The columns read again take other names; those kept are as they were.
      session.Run("IMPORT;File=a.csv$\nSAMPLE;1-5000$");
      EXPECT_TRUE(session.Variable("V200") == column_of(200));
      Session loaded(kMaxVariables * 8000);
      loaded.Run("LOAD;File=s.vsw$\nSAMPLE;1-5000$");
      EXPECT_TRUE(loaded.Variable("V3") == column_of(3, 1, 1));
      EXPECT_TRUE(loaded.Variable("V299") == column_of(299));
    }
  }
  omp_set_num_threads(threads);
}

// The reader vouches for the values that it has looked at, and the area bounds the others: a
// value beyond 1e18 on the fast road, in the lines of the general reader after it, or in both.
TEST(ReadText, BoundsExtremeValuesWhereverTheyAre) {
  // The extreme row holds -2.5e19 without quotes and the row after it 1e30 in quotes. In the
  // handover row Y is a quoted field with a line end inside, after which the general reader takes
  // over. The pairs below put the extremes before that row, after it, and after it near the top of
  // the file.
  const auto content = [](int extreme_row, int handover_row) {
    std::string text = "x,y\n";
    for (int row = 0; row < 12'000; ++row) {
      const std::string x = row == extreme_row       ? "-25000000000000000000"
                            : row == extreme_row + 1 ? "\"1e30\""
                                                     : std::to_string(row % 97) + ".25";
      text += x + "," + (row == handover_row ? "\"7\n\"" : std::to_string(row)) + "\n";
    }
    return text;
  };
  for (const auto& [extreme_row, handover_row] :
       {std::pair{9000, 11'000}, std::pair{11'500, 11'000}, std::pair{12, 5}}) {
    SCOPED_TRACE(extreme_row);
    const ScratchFolder folder;
    folder.Write("a.csv", content(extreme_row, handover_row));
    Session session(100'000);
    const std::string shown = session.Run("IMPORT;File=a.csv$");
    EXPECT_THAT(shown, HasSubstr("Excessive data values bounded at (+/-)1.D18"));
    const Vector x = session.Variable("X");
    // Stops the test here if rows are missing, since the lines below index into x.
    ASSERT_EQ(x.size(), 12'000);
    EXPECT_EQ(x[extreme_row], -1e18);
    EXPECT_EQ(x[extreme_row + 1], 1e18);
    // The rows on either side must keep their own values: after extreme row 9000, row 9002 is 9002
    // % 97 + 0.25 = 78.25.
    EXPECT_EQ(x[extreme_row + 2], (extreme_row + 2) % 97 + 0.25);
    EXPECT_EQ(x[extreme_row - 1], (extreme_row - 1) % 97 + 0.25);
  }
}

// Digits are read eight at a time, so every length of the whole and the decimal part is tried,
// ended by each kind of byte, and the fast road of a line without labels is read against strtod.
TEST(ReadText, ReadsShortDecimalsOfEveryLengthExactly) {
  std::mt19937_64 random(2);
  const auto digits = [&](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  std::vector<std::string> numbers;
  // 18 lengths of each part give 324 numbers. Among them are numbers that start with the point,
  // whole numbers without one and, as the very first, an empty text or a lone minus.
  for (std::size_t whole = 0; whole <= 17; ++whole) {
    for (std::size_t decimals = 0; decimals <= 17; ++decimals) {
      numbers.push_back((random() % 2 ? "-" : "") + digits(whole) + (decimals ? "." : "") +
                        digits(decimals));
    }
  }
  for (const std::string& number : numbers) {
    // The bytes '/' and ':' stand just before '0' and just after '9' in ASCII, and '\xFF' is
    // negative where char is signed, so a careless test for digits would let one of them through.
    // The digits after the end byte fall into the same group of eight and must not be taken into
    // the number.
    for (const char end : {',', '\n', '/', ':', 'e', '\xFF'}) {
      const std::string text = number + end + "12345678";
      const char* at = text.data();
      const std::optional<double> value = ScanShortDecimal(at, '.');
      const std::size_t figures =
          std::ranges::count_if(number, [](char c) { return c >= '0' && c <= '9'; });
      SCOPED_TRACE(text);
      // The scan refuses a text without figures and one of more than 15, leading zeros included. A
      // whole number of 15 figures is below 2^53, so a double holds it exactly.
      if (figures == 0 || figures > 15) {
        EXPECT_FALSE(value);
      } else {
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, std::strtod(number.c_str(), nullptr));
        // The scan leaves the pointer on the byte that ended the number. With 'e' as that byte it
        // still gives the number before it, so the caller has to look at what follows.
        EXPECT_EQ(at, text.data() + number.size());
      }
    }
  }

  std::string content = "x,y,z\n";
  Vector expected;
  for (std::size_t i = 0; i + 2 < numbers.size(); i += 3) {
    // Only the first of all the numbers can be empty or a lone minus, so this drops one group of
    // three, and every line written starts with a figure, a point or a signed number.
    if (numbers[i].empty() || numbers[i] == "-") continue;
    // As i grows by 3, it is odd and even in turn, so the two kinds of line end alternate.
    const bool crlf = i % 2 == 1;
    content += numbers[i] + "," + numbers[i + 1] + "," + numbers[i + 2] + (crlf ? "\r\n" : "\n");
    for (std::size_t j = i; j < i + 3; ++j) {
      const bool number = numbers[j].find_first_of("0123456789") != std::string::npos;
      expected.push_back(number ? std::strtod(numbers[j].c_str(), nullptr) : kMissing);
    }
  }
  const ScratchFolder folder;
  folder.Write("a.csv", content);
  Session session;
  session.Run("IMPORT;File=a.csv$");
  EXPECT_TRUE(Cells(session) == expected);

  // Fields in quotes, text and empty fields beside numbers, on the fast road and off it.
  folder.Write("b.csv",
               "p,q,r\n1,\"x, y\",\"3\"\n1,\"2,5\",\n\"\",3,4\n\" 7 \",8,\"-9.5\"\r\n"
               "2,\"a\"\"b\",2\n3,\"q\"x,2\n4,\"1\t2\",3\n5,\"1\"\"5\",6\n");
  Session quoted;
  const std::string output = quoted.Run("IMPORT;File=b.csv$");
  // In quotes a comma is dropped, so "2,5" is 25 and "x, y" is reported as "x y"; a doubled quote
  // is dropped as well, so "1""5" is 15. Blanks around a quoted 7 do no harm, but a tab between
  // two figures makes the field text. That leaves four texts in Q: x, y and a""b, "q"x and the one
  // with the tab.
  EXPECT_THAT(Cells(quoted),
              ElementsAre(1, kMissing, 3, 1, 25, kMissing, kMissing, 3, 4, 7, 8, -9.5, 2, kMissing,
                          2, 3, kMissing, 2, 4, kMissing, 3, 5, 15, 6));
  EXPECT_THAT(output, HasSubstr("Q                4 fields, such as \"x y\""));
}

TEST(ReadText, SaysWhenLinesFollowTheEndOfTheData) {
  std::string long_file = "x,y\n";
  for (int row = 0; row < 5000; ++row) long_file += std::to_string(row) + ",1\n";
  struct Case {
    std::string command, file, content;
    std::size_t rows;
    std::string warning;  // empty for none
  };
  const Case cases[] = {
      {"READ", "a.txt", "x y\n1 2\n3 4\n\n\n5 6\n7 8\n", 2,
       "Data ended at the blank lines 4 and 5 of the file; 2 lines that follow were not read."},
      {"IMPORT", "a.csv", "x,y\n1,2\n\n3,4\nENDDATA\n\n5,6\n", 2,
       "Data ended at ENDDATA in line 5 of the file; 1 line that follows was not read."},
      {"IMPORT", "a.csv", long_file + "\n\n9,9\n", 5000,
       "at the blank lines 5002 and 5003 of the file; 1 line"},
      {"READ;Nvar=2;Format=(2F1.0)", "a.txt", "12\n34\nEndData\n56\n", 2,
       "at ENDDATA in line 3 of the file; 1 line"},
      {"IMPORT", "a.csv", "x,y\n1,2\n\n\n \n\n", 1, ""},
      {"READ;Nvar=2;Nobs=1", "a.txt", "1 2\n3 4\n", 1, ""},
  };
  const ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + "\n" + c.content.substr(0, 80));
    Session session;
    folder.Write(c.file, c.content);
    const std::string output = session.Run(c.command + ";File=" + c.file + "$");
    // Every case has two variables, so the cells are twice the rows.
    EXPECT_EQ(Cells(session).size(), 2 * c.rows);
    if (c.warning.empty()) {
      EXPECT_THAT(output, testing::Not(HasSubstr("Warning")));
    } else {
      EXPECT_THAT(output, HasSubstr("Warning 1163: "));
      EXPECT_THAT(output, HasSubstr(c.warning));
    }
  }
}

// A line with more fields than a record keeps the record's, and the user is told of the others. A
// delimiter that only closes a line leaves nothing behind it.
TEST(ReadText, SaysWhenLinesHoldMoreFieldsThanARecord) {
  std::string long_file = "x,y\n";
  Vector long_cells;
  for (int row = 0; row < 60'000; ++row) {
    const bool is_long = row == 30'000 || row == 59'000;
    long_file += std::to_string(row) + ",1" + (is_long ? ",7\n" : row % 2 ? "\r\n" : "\n");
    long_cells.insert(long_cells.end(), {static_cast<double>(row), 1});
  }
  struct Case {
    std::string command, file, content;
    Vector cells;
    std::string warning;  // empty for none
  };
  const Case cases[] = {
      {"IMPORT",
       "a.csv",
       "name,x,y\nOhio,1,2\nNew York, NY,3,4\n",
       {1, 2, kMissing, 3},
       "Fields beyond the 3 of a record were not read: line 3 of the file held more."},
      {"IMPORT",
       "a.csv",
       "x,y\n1,2,.\n3,4\n5,6,,8\n",
       {1, 2, 3, 4, 5, 6},
       "not read: 2 lines held more, the first line 2 of the file."},
      {"IMPORT", "a.csv", "x,y\r\n1,2\r\n3,4,\"5\"", {1, 2, 3, 4}, "line 3 of the file held more"},
      {"IMPORT", "a.csv", "x;y\n1,5;2;3\n", {1.5, 2}, "line 2 of the file held more"},
      {"IMPORT", "a.tsv", "x\ty\n1\t2\t3\n", {1, 2}, "line 2 of the file held more"},
      {"IMPORT", "a.csv", long_file, long_cells,
       "not read: 2 lines held more, the first line 30002 of the file."},
      {"READ;Nvar=3;Nobs=2",
       "a.txt",
       "1 2\n3 4\n5 6 7\n",
       {1, 2, 3, 5, 6, 7},
       "the 3 of a record were not read: line 2 of the file held more."},
      {"IMPORT", "a.csv", "x,y\n1,2,\n3,4\n5,6,,\n", {1, 2, 3, 4, 5, 6}, ""},
      {"IMPORT", "a.csv", "x,y,\r\n1,2,\r\n3,4,\r\n", {1, 2, 3, 4}, ""},
      {"IMPORT", "a.csv", "x,t\n1,\"a,b\"\n2,\"\",\"\"\n", {1, kMissing, 2, kMissing}, ""},
  };
  const ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + "\n" + c.content.substr(0, 80));
    Session session(200'000);
    folder.Write(c.file, c.content);
    const std::string output = session.Run(c.command + ";File=" + c.file + "$");
    EXPECT_TRUE(Cells(session) == c.cells);
    if (c.warning.empty()) {
      EXPECT_THAT(output, Not(HasSubstr("1163")));
    } else {
      EXPECT_THAT(output, HasSubstr("Warning 1163: Fields beyond the "));
      EXPECT_THAT(output, HasSubstr(c.warning));
    }
  }
  Session session;
  // Lines typed after the command belong to no file, so the warning names the record and not a
  // line.
  EXPECT_THAT(session.Run("READ;Nvar=2;Nobs=2$\n1 2 3\n4 5\n"),
              HasSubstr("Fields beyond the 2 of a record were not read: record 1 held more."));
  EXPECT_THAT(Cells(session), ElementsAre(1, 2, 4, 5));
}

TEST(ReadText, NumbersAreLiteralsOnly) {
  // strtod would accept several of these, such as inf, nan and 0x10. An exponent without its
  // letter needs a decimal point, a figure before the sign and exactly three digits, so that
  // 2020-12 or 1-100 is not taken for a number; 1e999 is refused because it overflows.
  for (const char* text : {"", "-", ".", "E5", "1e", "inf", "nan", "--1", "1 2", "0x10", "1e999",
                           "2020-12", "1-100", "1.5-12", ".-100", "1.2.3-100", "0.1-1000"}) {
    EXPECT_FALSE(ParseDataNumber(text)) << text;
  }
  EXPECT_EQ(ParseDataNumber("1.5D3"), 1500);
  EXPECT_EQ(ParseDataNumber("-2,5d-1", ','), -0.25);
  EXPECT_EQ(ParseDataNumber(".5"), 0.5);
  EXPECT_FALSE(ParseDataNumber("D3"));
  // A three-digit exponent of Fortran's, which leaves out its letter.
  EXPECT_EQ(ParseDataNumber("-0.25-307"), -0.25e-307);
  EXPECT_EQ(ParseDataNumber("0.5+100"), 0.5e100);
}

TEST(ReadInline, EndsAtItsMarkerAndKeepsDataFromRunningAsCommands) {
  Session session;
  // The second column becomes the labels, so only A and D are numbers, and D sums to 2 + 4 = 6.
  // The CALC after ENDDATA shows that commands are read again from there.
  session.Run("READ;Nvar=2;Nobs=2;Names=a,t,d;Labels=2$\n1 p 2\n3 q 4\nENDDATA\nCALC;k=SUM(d)$");
  EXPECT_EQ(session.Scalar("K"), 6);
  EXPECT_THAT(Labels(session), ElementsAre("p", "q"));
  EXPECT_THAT(session.Run("READ;Nvar=1;Nobs=5;Names=c$\n7\n8\nenddata\n"),
              HasSubstr("data file was       2\nEnd of data listing"));
  // No marker here: the two records asked for are complete, and the next line is a command again.
  session.Run("READ;Nvar=2;Nobs=2;Matrix=m$\n1 2\n3 4\nCALC;k=m(2,1)$");
  EXPECT_EQ(session.Scalar("K"), 3);
  // The read fails before it takes any data, and 327 follows its own error, as it does for the
  // failed inline APPEND and MERGE below.
  EXPECT_THAT(session.Errors("READ;Nvar=0$\n1 2\nCALC;k=9$"), ElementsAre(5, 327));

  // The $ inside the text does not end a command, and the blank line is kept as a line of the
  // codebook.
  session.Run("DATA$\nWages, in $ a week\n\nEndData\nCALC;k=1$");
  EXPECT_THAT(session.engine().table<Codebook>().lines, ElementsAre("Wages, in $ a week", ""));
  EXPECT_EQ(session.Scalar("K"), 1);
  std::string long_codebook = "DATA$\n";
  // 300 lines are given and the first 255 kept, which leaves 45. The lines not kept must still be
  // passed over up to ENDDATA, or they would run as commands and K would not become 2.
  for (int line = 1; line <= 300; ++line) long_codebook += "line " + std::to_string(line) + "\n";
  EXPECT_THAT(session.Run(long_codebook + "ENDDATA\nCALC;k=2$"),
              HasSubstr("holds 255 lines; 45 lines after them were not kept."));
  EXPECT_EQ(session.engine().table<Codebook>().lines.back(), "line 255");
  EXPECT_EQ(session.Scalar("K"), 2);
}

TEST(ReadBinary, KeepsTheChosenColumns) {
  const ScratchFolder folder;
  format::ByteWriter bytes;
  bytes.WriteArray<float>(std::vector<float>{1, 2, 3, 4, 5, 6, NAN, 8, 9});
  folder.Write("a.bin", bytes.bytes());
  Session session;
  // Column 4 is the highest chosen, so a record is four numbers of 4 bytes: 1 2 3 4 gives 1, 3, 4,
  // and 5 6 NAN 8 gives 5, missing, 8. The ninth number starts a record that never ends and is
  // reported.
  session.Run("READ;File=a.bin;Format=Binary;Nvar=3;Size=4;Cols=1,3-4$");
  EXPECT_THAT(Cells(session), ElementsAre(1, 3, 4, 5, kMissing, 8));
  EXPECT_THAT(session.output(), HasSubstr("ends within a record; its last 4 bytes were not read"));
  // Without Cols a record is three numbers, so the nine make three whole records and nothing is
  // left over to warn of.
  EXPECT_THAT(session.Run("READ;File=a.bin;Format=Binary;Nvar=3;Names=a,t,c$"),
              Not(HasSubstr("1163")));
}

TEST(Append, MatchesByNameBelowTheLastRow) {
  Session session;
  session.Run("READ;Nvar=2;Nobs=1;Names=x,y$\n1 2\n");
  // X is matched although it comes second here. Z is new, so it is missing in the row that was
  // there before, and Y is missing in the row added. SAMPLE;All brings the added row into what
  // Cells reads.
  EXPECT_THAT(session.Errors("APPEND;Nvar=2;Nobs=1;Names=z,x$\n5 3\nSAMPLE;All$"), IsEmpty());
  EXPECT_THAT(session.output(), HasSubstr("Warning  537: No match found for Z"));
  EXPECT_THAT(Cells(session), ElementsAre(1, 2, kMissing, 3, kMissing, 5));
  EXPECT_THAT(session.Errors("APPEND;Nvar=1$"), ElementsAre(4, 327));
}

TEST(Merge, RepeatsEachRecordOverItsGroup) {
  Session session;
  // ID has the value 7 once and 9 three times, and T holds the size of the group that each row is
  // in.
  session.Run("READ;Nvar=2;Nobs=4;Names=id,t$\n7 1\n9 3\n9 3\n9 3\n");
  // The three forms of Group divide the same four rows: by runs of equal ID into 1 and 3, by the
  // sizes in T into 1 and 3 as well, and by a fixed size into 2 and 2.
  session.Run("MERGE;Nvar=1;Nobs=2;Names=a;Group(ID)=id$\n1\n2\n");
  session.Run("MERGE;Nvar=1;Nobs=2;Names=c;Group=t$\n3\n4\n");
  session.Run("MERGE;Nvar=1;Nobs=2;Names=d;Group=2$\n5\n6\n");
  EXPECT_THAT(session.Variable("A"), ElementsAre(1, 2, 2, 2));
  EXPECT_THAT(session.Variable("C"), ElementsAre(3, 4, 4, 4));
  EXPECT_THAT(session.Variable("D"), ElementsAre(5, 5, 6, 6));
  // None of these fits the four rows: three records for two groups, two groups of 3 that need six
  // rows, and the values of ID, 7 and 9, taken as sizes.
  for (const std::string group : {"Nobs=3;Group(ID)=id", "Nobs=2;Group=3", "Nobs=2;Group=id"}) {
    EXPECT_THAT(session.Errors("MERGE;Nvar=1;" + group + "$"), ElementsAre(524, 327)) << group;
  }
}

TEST(Rows, ClearsAndReshapesTheArea) {
  Session session(90'000);
  session.SetVariable("X", {1});
  EXPECT_THAT(session.Errors("ROWS;99$"), ElementsAre(20));
  EXPECT_THAT(session.Errors("ROWS;5000000$"), ElementsAre(334));
  // ROWS without a number asks for one, and this is the answer. 90,000 cells at 1000 rows make 90
  // columns.
  session.typed_values = {"1000"};
  EXPECT_THAT(session.Run("ROWS$"), HasSubstr("    1000 rows and  90 columns."));
  EXPECT_THAT(Names(session), IsEmpty());
}

class ReadForeign : public testing::Test {
 protected:
  // The tests work on copies, so one that overwrites a file leaves the test data as it is.
  ReadForeign() { folder.CopyFrom("tests/data/files"); }
  const ScratchFolder folder;
};

TEST_F(ReadForeign, StataFilesOfOtherWriters) {
  for (const std::string file : {"format113.dta", "format114.dta", "foreign114.dta"}) {
    SCOPED_TRACE(file);
    Session session;
    session.Run("READ;Labels=1;File=" + file + "$");
    EXPECT_EQ(Names(session), "LONGNAME COUNT KIND");
    EXPECT_THAT(Cells(session),
                ElementsAre(1.5, 1, 2, kMissing, 2, 1, -2.25, kMissing, 2, 1e10, 40000, 1));
    EXPECT_THAT(Labels(session), ElementsAre("Aberdeen", "Bern", "Cork", "Delft"));
    // Reading the file again with Append puts its four rows below the first four, so KIND shows
    // its values twice.
    EXPECT_THAT(session.Errors("READ;Append;File=" + file + "$"), IsEmpty());
    EXPECT_THAT(session.output(), HasSubstr("Warning  537:"));
    EXPECT_THAT(session.Variable("KIND"), ElementsAre(2, 1, 2, 1, 2, 1, 2, 1));
  }
}

TEST_F(ReadForeign, StataIntegersAreMissingJustBeyondTheirRange) {
  Session session;
  session.Run("READ;File=limits114.dta$");
  // A Stata byte runs from -127 to 100, an int from -32767 to 32740 and a long from -2147483647 to
  // 2147483620; the codes above the upper limits mean missing. Each column has both ends of its
  // range and one missing value.
  EXPECT_THAT(Cells(session), ElementsAre(-127, kMissing, 2147483620, 100, -32767, kMissing,
                                          kMissing, 32740, -2147483647));
}

TEST_F(ReadForeign, WorkbookWithALongStringTable) {
  Session session;
  session.Run("READ;File=workbook.xls;Names=1;Labels=1;Recode(sex(male=0,female=1))$");
  EXPECT_EQ(Names(session), "UNITPRIC COUNT SEX");
  const Vector cells = Cells(session);
  // Sixty rows of three variables; the spans below would run past the end if there were fewer.
  ASSERT_EQ(cells.size(), 180);
  for (int row = 1; row <= 60; ++row) {
    EXPECT_THAT(std::span(cells).subspan(3 * (row - 1), 3),
                ElementsAre(row / 8.0 - 1.07, row == 2 ? kMissing : -row,
                            row % 3 == 2 ? kMissing : row % 3));
    EXPECT_EQ(Labels(session).at(row - 1), "Town " + std::to_string(row));
  }
  // The lowest bit of such a number says that it is divided by 100, and the next bit that it is a
  // whole number. All bits set is therefore -1 / 100. In the second only the lowest bit is set,
  // and the rest are the upper bits of the double 1.0, which gives 0.01.
  EXPECT_EQ(DecodeRkNumber(0xFFFFFFFF), -0.01);
  EXPECT_EQ(DecodeRkNumber(0x3FF00001), 0.01);
}

// A workbook's records, bare, with texts of 16-bit characters as some writers store them.
std::string WorkbookOfWideTexts(std::uint16_t last_character) {
  format::ByteWriter book;
  // Writes the type, the length of the body and the body, so a reader can step over a record that
  // it does not know.
  const auto record = [&](std::uint16_t type, const std::string& body) {
    book.Write<std::uint16_t>(type);
    book.Write<std::uint16_t>(static_cast<std::uint16_t>(body.size()));
    book.Bytes(body);
  };
  const auto wide = [](std::u16string_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), 2 * text.size());
  };
  format::ByteWriter strings;
  strings.Write<std::uint32_t>(3);
  strings.Write<std::uint32_t>(2);
  for (const std::u16string_view text : {u"size", u"Caf\u00e9 "}) {
    // The second text gives its length as 5 + 3 = 8 characters but stores only five here. The
    // other three, "Bar", stand in the record that follows, after a byte of their own for the
    // width, so the reader must take up the text again with characters of another size.
    const std::size_t continued = text == u"size" ? 0 : 3;
    strings.Write<std::uint16_t>(static_cast<std::uint16_t>(text.size() + continued));
    strings.Write<std::uint8_t>(1);
    strings.Bytes(wide(text));
  }
  record(2057, std::string(16, '\0'));
  record(252, strings.bytes());
  record(60, std::string("\0Bar", 4));  // the last string runs on in 8-bit characters
  format::ByteWriter dimensions;
  for (const std::uint32_t row : {0, 3}) dimensions.Write<std::uint32_t>(row);
  for (const std::uint16_t column : {0, 2, 0}) dimensions.Write<std::uint16_t>(column);
  record(512, dimensions.bytes());
  const auto cell = [&](std::uint16_t row, std::uint16_t column) {
    format::ByteWriter place;
    for (const std::uint16_t word : {row, column, std::uint16_t{0}})
      place.Write<std::uint16_t>(word);
    return place.bytes();
  };
  // Points to a text by its place in the table: 0 is "size", the name over column 1, and 1 is the
  // label of the first row.
  const auto shared = [&](std::uint16_t row, std::uint16_t column, std::uint32_t index) {
    format::ByteWriter body;
    body.Write<std::uint32_t>(index);
    record(253, cell(row, column) + body.bytes());
  };
  const auto number = [&](std::uint16_t row, double value) {
    format::ByteWriter body;
    body.Write<double>(value);
    record(515, cell(row, 1) + body.bytes());
  };
  record(516, cell(0, 0) + std::string("\4\0\1", 3) + wide(u"town"));
  shared(0, 1, 0);
  shared(1, 0, 1);
  number(1, 0.1);
  const std::u16string second = {u'D', u'e', u'l', last_character};
  // The length 4 and the flag for wide characters come before the text itself. The count of 3
  // given to std::string is needed because the literal holds a zero byte.
  record(516, cell(2, 0) + std::string("\4\0\1", 3) + wide(second));
  number(2, -2.5e-30);
  record(10, "");
  return book.bytes();
}

TEST_F(ReadForeign, WorkbookTextsOfWideCharacters) {
  folder.Write("wide.xls", WorkbookOfWideTexts(u'f'));
  Session session;
  session.Run("READ;File=wide.xls;Names=1;Labels=1$");
  EXPECT_EQ(Names(session), "SIZE");
  EXPECT_THAT(session.Variable("SIZE"), ElementsAre(0.1, -2.5e-30));
  // The labels are stored one byte to a character, with é as \xe9. The letter ł of the second
  // workbook has no such byte in Latin-1, and that read ends in errors.
  EXPECT_THAT(Labels(session), ElementsAre("Caf\xe9 Bar", "Delf"));
  folder.Write("wide.xls", WorkbookOfWideTexts(u'\u0142'));
  EXPECT_THAT(session.Errors("READ;File=wide.xls;Names=1;Labels=1$"), ElementsAre(554, 9));
}

TEST_F(ReadForeign, WorksheetAndDif) {
  for (const std::string file : {"sheet.wks", "sheet.dif"}) {
    SCOPED_TRACE(file);
    Session session;
    session.Run("READ;Names=1;Recode(a(yes=1));File=" + file + "$");
    // This read has no Recode, so the "yes" that became 1 in the first three rows is missing in
    // the three appended.
    session.Run("APPEND;Names=1;File=" + file + "$");
    EXPECT_EQ(Names(session), "A BC");
    EXPECT_THAT(session.Variable("A"), ElementsAre(7, 1, -3, 7, kMissing, -3));
    EXPECT_THAT(session.Variable("BC"), ElementsAre(1.5, kMissing, 2.5, 1.5, kMissing, 2.5));
    session.Run("READ;Matrix=m;File=" + file + "$");
    // Without Names=1 the row of names is row 0 of the matrix, so the third row of data has index
    // 3.
    EXPECT_EQ(session.NamedMatrix("M")(3, 1), 2.5);
    EXPECT_THAT(session.Errors("READ;Names=1;ByVariables;File=" + file + "$"), ElementsAre(278));
  }
}

TEST(ReadWorksheet, AFormulaGivesItsLastResult) {
  format::ByteWriter sheet;
  const auto record = [&](std::int16_t type, const std::string& body) {
    sheet.Write<std::int16_t>(type);
    sheet.Write<std::int16_t>(static_cast<std::int16_t>(body.size()));
    sheet.Bytes(body);
  };
  const auto cell = [](std::int16_t row, double value, std::string_view formula) {
    format::ByteWriter body;
    body.Write<std::int8_t>(0);
    body.Write<std::int16_t>(0);
    body.Write<std::int16_t>(row);
    body.Write<double>(value);
    // A plain number ends after its value; only a formula adds its length and its bytes. The
    // reader has to use the stored value and pass over the rest.
    if (!formula.empty()) body.Write<std::int16_t>(static_cast<std::int16_t>(formula.size()));
    body.Bytes(formula);
    return body.bytes();
  };
  record(0, std::string("\4\4", 2));
  record(6, std::string("\0\0\0\0\0\0\1\0", 8));
  record(14, cell(0, 2.5, ""));
  record(16, cell(1, -0.1, std::string("\x01\0\0\0\0\x03", 6)));
  record(1, "");
  const ScratchFolder folder;
  folder.Write("f.wks", sheet.bytes());
  Session session;
  session.Run("READ;File=f.wks$");
  EXPECT_THAT(Cells(session), ElementsAre(2.5, -0.1));
}

TEST_F(ReadForeign, SheetLabelsAreTheTextsOfTheirCells) {
  for (const std::string file : {"sheet.wks", "sheet.dif"}) {
    SCOPED_TRACE(file);
    Session session;
    // Without a Recode the text "yes" is no number, yet as a label it is kept as it stands in the
    // cell.
    session.Run("READ;Names=1;Labels=1;File=" + file + "$");
    EXPECT_EQ(Labels(session).at(1), "yes");
  }
}

TEST_F(ReadForeign, AFileCutShortStoresNothing) {
  for (const std::string file :
       {"foreign114.dta", "format113.dta", "workbook.xls", "sheet.wks", "sheet.dif"}) {
    const std::string whole = folder.Read(file);
    for (const size_t tenths : {0, 1, 3, 5, 7}) {
      // Each cut is made from the whole content read beforehand, not from the file already cut.
      // Zero tenths gives an empty file, which must fail with the same error 9.
      folder.Write(file, whole.substr(0, whole.size() * tenths / 10));
      Session session;
      EXPECT_THAT(session.Errors("READ;File=" + file + "$"), ElementsAre(9)) << file << tenths;
      EXPECT_THAT(Names(session), IsEmpty());
    }
  }
}

}  // namespace
}  // namespace rorode
