/*
 * Checks what EXPORT, WRITE and LIST produce, either in files or in the session's output,
 * including number layout, sorting by a key and the errors reported. The fixture sets two short
 * variables, ID and X, where -999 stands for a missing value. Commands name their files by
 * relative paths and the tests read the results back through the scratch folder, in one test also
 * through READ.
 */
#include <gmock/gmock.h>

#include <filesystem>

#include "common/text.h"
#include "support/scratch_folder.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

class Write : public testing::Test {
 protected:
  Write() {
    session.SetVariable("ID", {3, 1, 2});
    session.SetVariable("X", {1.25, -999, -30.5});
  }
  // Declared before session, so it is built first and destroyed last; the folder outlasts the
  // session that writes into it.
  const ScratchFolder folder;
  Session session;
};

TEST_F(Write, CsvKeepsValuesOfEverySize) {
  session.SetVariable("V", {3, -2.5, 2e10 + 0.5, -2e9 - 0.5, 1.5e14, 2.5e-9, -999, 2e15, 7,
                            0.123456789, -0.0123456789, 6.7123456789e-6, 0.01});
  EXPECT_THAT(session.Run("EXPORT;v;File=./out$"), Not(HasSubstr("Warning")));
  // Whole numbers such as 3 and 7 have no decimals, but 2e15 goes to exponent form. Smaller
  // fractions get more decimals, so 0.123456789 and 6.7123456789e-6 both keep seven significant
  // digits. The missing value is a point.
  EXPECT_EQ(SqueezeBlanks(folder.Read("out.csv")),
            "V\n3\n-2.5000000\n20000000000.5000\n-2.00000000050000e+09\n1.50000000000000e+14\n"
            "2.50000000000000e-09\n.\n2.00000000000000e+15\n7\n0.1234568\n-0.01234568\n0."
            "000006712346\n0.010000000\n");
  // No row ends in blanks, which other programs would read into the last value or name.
  EXPECT_EQ(folder.Read("out.csv").substr(0, 14), "V\n3\n-2.5000000");
  EXPECT_THAT(folder.Read("out.csv"), Not(HasSubstr(" \n")));
}

TEST_F(Write, CsvCarriesLabelsAndTagsBack) {
  Session source;
  source.Run(
      "READ;Nvar=2;Nobs=2;Names=id,x,reg;Labels=1;Tags=reg$\n\"New York\" 1 east\nReno . west\n");
  // The scalar between the # signs is filled to four digits, and EXPORT puts .csv in place of
  // .txt: k=7 gives out0007.csv. The row labels come first without being listed, and the missing x
  // is an empty field.
  source.Run("CALC;k=7$\nEXPORT;x,[reg];File=out#k#.txt$");
  EXPECT_EQ(SqueezeBlanks(folder.Read("out0007.csv")), "id,X,[REG]\nNewYork,1,EAST\nReno,,WEST\n");
}

TEST_F(Write, TextFollowsItsFormatAndKey) {
  session.Run("WRITE;id,x;File=a.txt;Format=[1X,I2,F7.2];Key=id;Desc;Names$");
  EXPECT_EQ(folder.Read("a.txt"), "ID      ,X        \n  3   1.25\n  2 -30.50\n  1     . \n");
  // Here one gets no column, so F3.0 applies to id and F8.2 to x. The key sorts a missing x by its
  // value -999, ahead of -30.5, and this output shows that number where the file above has a
  // point.
  EXPECT_EQ(session.Run("WRITE;one,id,x;Format=(F3.0,F8.2);Key=x$"),
            " 1. -999.00\n 2.  -30.50\n 3.    1.25\n");
  EXPECT_THAT(session.Run("WRITE;x,x,x,x,x,x$"), HasSubstr("cannot exceed 80"));
}

// What a format writes, READ reads back: with or without the format, also where an exponent of
// three digits leaves no room for its letter (0.1-309).
TEST_F(Write, NumbersInExponentFormsReadBack) {
  const Vector values = {0,    1e-310,   -1e-310, 2.5e-300, -1e-101, 1e-100,  -1e-99,
                         1e-5, 0.123456, 1,       -42.5,    1e17,    -9.5e17, 1e18};
  // The second number is the relative error allowed. Seventeen significant digits restore a double
  // exactly, hence 0. Five digits after the point, as in 0.12345E+01, can be off by half a unit in
  // the last, at most 0.000005 against 0.1, which is 5e-5; four digits allow ten times that.
  const std::pair<const char*, double> formats[] = {
      {"(E26.17)", 0}, {"(D26.17)", 0}, {"(G26.17)", 0}, {"(E12.5)", 5e-5}, {"(D11.4)", 5e-4}};
  session.SetVariable("V", values);
  const std::string rows = std::to_string(values.size());
  int reads = 0;
  for (const auto& [format, tolerance] : formats) {
    session.Run("WRITE;v;File=a.txt;Format=" + std::string(format) + "$");
    for (const std::string& with : {std::string(), ";Format=" + std::string(format)}) {
      // A new name for each read, W1 to W10, keeps values from an earlier read from passing for
      // this one.
      const std::string name = "W" + std::to_string(++reads);
      const std::string read =
          "READ;File=a.txt;Nvar=1;Nobs=" + rows + ";Names=" + name + with + "$";
      EXPECT_THAT(session.Run(read), Not(HasSubstr("Warning"))) << read;
      const Vector read_back = session.Variable(name);
      ASSERT_EQ(read_back.size(), values.size()) << read;
      for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_NEAR(read_back[i], values[i], tolerance * std::abs(values[i])) << read << ' ' << i;
      }
    }
  }
}

TEST_F(Write, AFailureIsReportedAndLeavesTheOldFile) {
  const std::pair<std::string, int> cases[] = {
      {"x;File=a.txt;Format=(Q5)", 663},
      {"x;File=a.txt;Format=F5.1", 661},
      {"x;File=a.txt;Format=[F7.6]", 662},
      {"x,id;File=a.txt;Format=[F7.2]", 662},
      {"x;File=a.txt;Format=[F7.2", 662},
      {"x;File=a.txt;Key=no", 661},
      {"no;File=a.txt", 663},
      {"File=a.txt;x", 663},
      {"x;File=a#no#.txt", 663},
      {"x;File=full.csv;Format=CSV", 663},
  };
  folder.Write("a.txt", "old");
  // On Linux /dev/full can be opened but refuses each write for lack of space, so the failure
  // comes while writing, not on opening as with no/a.txt below.
  std::filesystem::create_symlink("/dev/full", "full.csv");
  for (const auto& [options, error] : cases) {
    EXPECT_THAT(session.Errors("WRITE;" + options + "$"), ElementsAre(error)) << options;
    EXPECT_EQ(folder.Read("a.txt"), "old");
  }
  EXPECT_THAT(session.Errors("WRITE;x;File=no/a.txt$"), ElementsAre(19, 13));
  session.Errors("WRITE;x;File=full.csv;Format=CSV$");
  // Errors() gives the numbers, so the message with the system's reason is looked up in the
  // output.
  EXPECT_THAT(session.output(), HasSubstr("File: full.csv (No space left on device)"));
}

TEST_F(Write, ListShowsVariablesMatricesAndConstructedTerms) {
  EXPECT_THAT(session.Run("LIST;id,x;Key=id$"),
              HasSubstr("Line   Observation           ID           X\n"
                        "----   -----------  ----------- -----------\n"
                        "   1             2            1     Missing\n"
                        "   2             3            2   -30.50000\n"));
  EXPECT_THAT(Squeezed(session.Run("MATRIX;m=[1,2/3,4.5]$\nLIST;m$")),
              HasSubstr("Matrix ; M =[\n 1.000000, 2.000000/ 3.000000, 4.500000"));
  EXPECT_THAT(Squeezed(session.Run("NAMELIST;xs=x/id^2$\nLIST;[*]$")),
              HasSubstr("_ntrct01 X / ID 2.0 XS"));
  session.SetVariable("W", {-0.59103, 438793.32064, -1e-9});
  session.SetVariable("Z", {123456.5, 2.5, -99999.125});
  // The columns are 11 wide. 123456.5 with five decimals would need 12 places, so it is shown with
  // four, while -1e-9 changes to exponent form and drops its leading zero.
  EXPECT_THAT(session.Run("LIST;w,z$"), HasSubstr("   1             1     -0.59103 123456.5000\n"
                                                  "   2             2  438793.3206     2.50000\n"
                                                  "   3             3  -.10000E-08 -99999.1250\n"));
  // With false as the answer given, the list of 1001 rows does not appear.
  session.answers = {false};
  EXPECT_THAT(session.Run("SAMPLE;1-1001$\nLIST;x$"), Not(HasSubstr("Listing")));
}

}  // namespace
}  // namespace rorode
