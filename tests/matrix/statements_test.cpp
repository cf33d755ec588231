/*
 * Exercises the statements around matrix expressions: conditional blocks, listings, printed
 * statistics, deletion, and files that are saved, loaded or exported. Most tests run a command and
 * compare its output, its error numbers or the matrix table afterwards. Some reach into the engine
 * first, because a procedure, a local matrix or an unusual name is set up there directly. Tests
 * that write files hold a ScratchFolder while they do so.
 */
#include "common/matrix_table.h"
#include "common/output.h"
#include "common/run_control.h"
#include "matrix/display.h"
#include "matrix_session.h"
#include "support/scratch_folder.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using MatrixStatements = MatrixSession;

TEST_F(MatrixStatements, ConditionsSkipOnlyTheirOwnBlock) {
  // In the first entry OUT goes 0, 10, 110, as both conditions fail and only the second has an
  // alternative. The second entry mixes brackets with parentheses and uses | as a separator. In
  // the third no ENDIF follows, so a branch covers just one statement: OUT becomes 2, then 6, the
  // 5 is skipped, and the change of sign still applies.
  ExpectValues({
      {"0;IF[1>2];out=1;[ENDIF];out=out+10;IF[1>2];out=2;[ELSE];out=out+100;[ENDIF]", "110"},
      {"0;IF(2>1)|out=1;(ELSE);out=2;(ENDIF);out=out+10;IF[2>1];[ENDIF]", "11"},
      {"0;IF[1>2]out=1;[ELSE]out=2;IF[2>1]out=out*3;[ELSE]out=5;out=-out", "-6"},
  });
}

TEST_F(MatrixStatements, ResultsAreShownOnRequest) {
  EXPECT_EQ(Run("MATRIX;a=[5.5,.0123/-3,1e9]$"), "");
  // Nolist takes effect at once, so the second mention of a prints nothing.
  EXPECT_EQ(Run("MATRIX;Title=My table;List;a;Nolist;a$"),
            "\nMy table\n\n"
            "A       |             1             2\n"
            "--------+----------------------------\n"
            "       1|       5.50000     0.0123000\n"
            "       2|      -3.00000  0.100000E+10\n\n");
  // Peek shows the assigned V in full digits, while the mere mention of a adds nothing.
  EXPECT_EQ(Run("MATRIX;Peek;v=a(*,1);a$"),
            "Display of all internal digits of matrix V\n"
            "V       [0001] = 5.50000000000000000\n"
            "V       [0002] =  -0.30000000000000000D+01\n");
  // An expression without a target is kept as RESULT. Six columns are too many for the printed
  // table, so a notice stands in for the values.
  EXPECT_THAT(Run("MATRIX;List;Iden(6)$"), HasSubstr("RESULT   is displayed in project window."));
  EXPECT_EQ(NamedMatrix("RESULT"), Matrix::Identity(6));
  EXPECT_THAT(Run("MATRIX;List;a'$"), HasSubstr("RESULT  |             1             2\n"));
  // A large matrix asked for by its name is announced under that name, and no copy is made.
  Run("MATRIX;Delete;Result$");
  Run("MATRIX;big=Iden(7)$");
  EXPECT_THAT(Run("MATRIX;List;Big$"), HasSubstr("BIG      is displayed in project window."));
  EXPECT_EQ(engine().matrices().Find("RESULT"), std::nullopt);

  // The cross tabulation cuts off decimals and does not round: 12.7 is shown as 12.
  DisplayChoiceCrossTabulation(engine(), Matrix(1, 1, 12.7), "CrossTab", {{"Bus"}, {"Total"}});
  EXPECT_THAT(output(), HasSubstr("CrossTab|         Total\n--------+--------------\n"
                                  "     Bus|            12\n"));
}

TEST_F(MatrixStatements, StatisticsArePrinted) {
  // The differences are 2, 3e-9 and 0, and those of the variances 1, 1e-18 and 0. The first two
  // give 4/1 and 9e-18/1e-18 = 9, while the third has no variance to divide by.
  Run("MATRIX;b1=[1,1e-8,5];v1=Diag([1,1e-18,1]);b2=[3,1.3e-8,5];v2=Diag([2,2e-18,1])$");
  // The tiny coefficient counts, and the third adds no degree of freedom: 4 + 9 on 2.
  EXPECT_THAT(Squeezed(Run("MATRIX;Hsmn(b1,v1,b2,v2)$")),
              testing::ContainsRegex("freedom 2 Chi squared P value\\s+13.00 0.0015"));
  // In the other order the differences of the variances turn negative, which is refused.
  EXPECT_THAT(Errors("MATRIX;Hsmn(b2,v2,b1,v1)$"), ElementsAre(451));
  EXPECT_THAT(Squeezed(Run("MATRIX;Dsta(b1)$")), HasSubstr("B1 0.20000D+01 0.26458D+01 1 3 3"));
  EXPECT_THAT(Run("MATRIX;Stat(b2,v2)$"), testing::ContainsRegex("B2 +_ 1.* 3.0+.* 1.41421"));
  EXPECT_THAT(Errors("MATRIX;Stat(b2,b1)$"), ElementsAre(219));
}

TEST_F(MatrixStatements, ExitCriteriaAndTheOutputSwitchBelongToTheProcedure) {
  engine().run().procedure.emplace();
  std::array<double, 3> criteria{};
  // The criteria are copied while the command is producing output, which is what List;1 at its end
  // is for.
  on_line = [&](std::string_view) { criteria = engine().run().procedure->exit_criteria; };
  Run("MATRIX;C(1)=Chng([1,2],[1.5,2]);C(2)=Norm([3,4]);C(3)=Chng([0,2],[1,2]);List;1$");
  // Chng is the relative change, 0.5/1 for the first pair. From a starting value of 0 no ratio
  // exists, and 1000 is expected instead.
  EXPECT_THAT(criteria, ElementsAre(0.5, 5, 1000));
}

TEST_F(MatrixStatements, DeleteSparesReservedAndLocalMatrices) {
  engine().matrices().AddInFront("MINE");
  // A1 is matched twice, by a* and by its own name, which must do no harm. B and MINE are named as
  // well but have to stay.
  Run("MATRIX;a1=1;a2=2;c=3$\nMATRIX;Delete a*,a1,b,mine$");
  EXPECT_EQ(engine().matrices().size(), 6u);
  Run("MATRIX;Reset$");
  EXPECT_EQ(engine().matrices().size(), 5u);
}

TEST_F(MatrixStatements, AMatrixFileLoadsWholeOrNotAtAll) {
  const ScratchFolder folder;
  Run("MATRIX;a=Rndm(3,2);mu=[7,8]$");
  // A model's results may have names that no command could give, or that a user's matrix has too.
  DisplayChoiceCrossTabulation(engine(), Matrix::Identity(6), "Cov.[b^]");
  // Two matrices are now called MU, the user's and a result, and both must survive the round trip.
  engine().matrices().Rename(matrix_id::kThirdResult, "MU");
  Run("MATRIX;Mput:My-File.mtx$");
  // This has to be a copy, because the commands that follow change A and add LATER. After loading,
  // the count must match the copy again, so LATER must be gone.
  const MatrixTable before = engine().matrices();
  const Matrix saved = NamedMatrix("A");
  const std::string bytes = folder.Read("My-File.mtx");
  Run("MATRIX;a=1;later=2$");

  std::string huge = bytes;
  // The index is the highest byte of a little-endian number, which turns 3 rows into more than two
  // billion. Loading must refuse such a count.
  huge[1244 + 4 * 4 + 3] = 0x7f;  // the rows of A
  // An extra byte in front spoils the start of the file and has its own message; a missing last
  // byte and the impossible count share another.
  const std::pair<std::string, int> damaged[] = {
      {"x" + bytes, 597}, {bytes.substr(0, bytes.size() - 1), 581}, {huge, 581}};
  for (const auto& [content, message] : damaged) {
    folder.Write("bad", content);
    EXPECT_THAT(Errors("MATRIX;Mget=bad$"), ElementsAre(message));
    // A was set to 1 after saving, so a partly loaded file would show here.
    EXPECT_EQ(NamedMatrix("A"), Matrix(1, 1, 1.0));
  }
  Run("MATRIX;Mget \"My-File.mtx\"$");
  EXPECT_EQ(NamedMatrix("A"), saved);
  const MatrixTable& after = engine().matrices();
  ASSERT_EQ(after.size(), before.size());
  // The tables are compared by position, since looking up MU by name could not tell its two
  // holders apart.
  for (size_t k = 0; k < after.size(); ++k) {
    EXPECT_EQ(after.name(after.ids()[k]), before.name(before.ids()[k]));
    EXPECT_EQ(after[after.ids()[k]], before[before.ids()[k]]);
  }
}

TEST_F(MatrixStatements, FilesGetListingsAndExports) {
  const ScratchFolder folder;
  Run("MATRIX;a=[1.5,-2e-5];wide=0[1,256]$");
  // The first Export comes before any export file is open. In the last command wide is refused for
  // its 256 columns, but a after it is still written.
  EXPECT_THAT(Errors("MATRIX;Export=a$\nOPEN;Export=a.csv$\nMATRIX;Export=wide,a$"),
              ElementsAre(787, 787));
  EXPECT_THAT(folder.Read("a.csv"), HasSubstr(" \n   1.50000    , -0.200000E-04\n "));

  Run("OPEN;Output=out.txt$\nMATRIX;List;long=Ones(220);a=Ipdl(1,5)$");
  // Closing the file makes sure that buffered text has reached the disk before it is read.
  engine().out().CloseFile();
  EXPECT_THAT(folder.Read("out.txt"),
              testing::AllOf(HasSubstr("LONG=ONES(220)\n"), HasSubstr("displayed as a row."),
                             HasSubstr("1 columns. (continued)"),
                             HasSubstr("Matrix A        has   2 rows and   6 columns.")));
}

}  // namespace
}  // namespace rorode
