/*
 * Saves sessions to project files in a scratch folder and loads them into new engines, into
 * engines that already hold data and into data areas of other sizes. The fixture joins the folder
 * with one session, which BuildSession fills with something in many tables. The checks read the
 * tables of the loaded engine, compare the bytes of a second save, and look at error codes and
 * output. A file that is cut or altered must end in an error and leave the open session's data
 * alone.
 */
#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>

#include "common/calendar.h"
#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/estimation_settings.h"
#include "common/matrix_table.h"
#include "common/procedure_library.h"
#include "common/text_tables.h"
#include "data/read_commands.h"
#include "estimation/fitted_model.h"
#include "estimation/replication/imputation.h"
#include "support/scratch_folder.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

constexpr std::string_view kData = R"(
READ;Nvar=4;Nobs=7;Names=town,x,y,reg,firm;Labels=1;Tags=reg;MissingValue=-1$
Ayr -98765432.1 2 north 1
Bath 2 3.5 south 1
Cork 3 . north 2
Derby 5 7 south 2
Ely 4 1 north 2
Fife 8 9 north 3
Goole 6 6.5 north 3
)";

class Project : public testing::Test {
 protected:
  // Fills the tables of scalars and matrices to their limits.
  void BuildSession() {
    std::string commands(kData);
    // Cork, in row 3, has no y. IMPUTE runs over a sample that includes that row and REGRESS over
    // one that leaves it out, and the second sample is the one in force when the session is saved.
    commands +=
        "DATA$\nA codebook\nENDDATA\nDEFINE;x=The regressor$\nDEFAULTS;Maxit=55;TOLG=1e-9$\n"
        "SETPANEL;Group=firm$\nNAMELIST;xs=one,x,x*y^2$\nSAMPLE;2-7$\n"
        "IMPUTE;Lhs=y;Rhs=one,x;Type=Measurement$\nSAMPLE;2,4-7$\n"
        "REGRESS;Lhs=y;Rhs=one,x[-1],LOG(x);Hold$\n"
        "PROC=long(a)$\n";
    // Each of the 190 lines adds the argument once. TOTAL is 0 when the session is saved, so
    // running the loaded procedure with s21, which is 21/7 = 3, must give 570.
    for (int i = 0; i < 190; ++i) commands += "CALC;total=total+a$\n";
    session.Run(commands + "ENDPROC$\nCALC;total=0$");
    for (int i = 17; i <= 99; ++i)
      session.Run("CALC;s" + std::to_string(i) + "=" + std::to_string(i) + "/7$");
    MatrixTable& matrices = session.engine().matrices();
    // The name comes from the size before the matrix is added, so with a limit of 100 the last one
    // is M99.
    while (!matrices.is_full())
      matrices.Set("M" + std::to_string(matrices.size()), Matrix(2, 3, 0.1));
    session.engine().table<Calendar>() = {DataFrequency::Quarterly, 1990, 2};
  }

  // Declared before the session, so the folder exists first and is removed last.
  const ScratchFolder folder;
  Session session;
};

TEST_F(Project, ANewEngineGetsEverythingBack) {
  BuildSession();
  session.Run("SAVE;File=a$");
  EXPECT_EQ(session.engine().matrices().size(), 100);
  Session loaded;
  // STALE is set before LOAD and is not in the file, so if it outlived the load, the second save
  // would differ from the first.
  EXPECT_THAT(loaded.Run("CALC;stale=1$\nLOAD;File=a.vsw$"),
              HasSubstr("contained       7 observations"));

  Engine& engine = loaded.engine();
  // Only rows 2 and 4 to 7 appear, so the sample was restored along with the data.
  EXPECT_THAT(loaded.Variable("X"), ElementsAre(2, 5, 4, 8, 6));
  EXPECT_EQ(loaded.Scalar("S99"), 99.0 / 7);
  EXPECT_EQ(loaded.NamedMatrix("M99"), Matrix(2, 3, 0.1));
  EXPECT_EQ(loaded.NamedMatrix("VARB"), session.NamedMatrix("VARB"));
  EXPECT_EQ(engine.matrices().size(), 100);
  EXPECT_EQ(engine.data().missing().code, -1);
  EXPECT_EQ(engine.table<ObservationLabels>().of_row(6), "Goole");
  EXPECT_EQ(engine.table<DefinedNameTable>().FindDefinedName("X"), "The regressor");
  EXPECT_EQ(engine.table<DefaultSettings>().values.gradient_tolerance, 1e-9);
  EXPECT_EQ(engine.table<Calendar>().first_year, 1990);
  EXPECT_THAT(engine.table<Codebook>().lines, ElementsAre("A codebook"));
  EXPECT_EQ(CurrentPanel(engine).value().group, engine.data().Find("FIRM"));
  EXPECT_EQ(engine.table<ImputationEquationTable>().equations.at(0).covariance_factor,
            session.engine().table<ImputationEquationTable>().equations.at(0).covariance_factor);
  const FittedModel& model = engine.table<FittedModelSetup>().model.value();
  EXPECT_EQ(model.parameters, session.Estimates());
  EXPECT_EQ(TermFormula(engine.data(), model.record.index.at(1)), "X[-1]");
  ASSERT_TRUE(FindHeldEquation(engine));
  EXPECT_EQ(FindHeldEquation(engine)->covariance, FindHeldEquation(session.engine())->covariance);

  // Whatever the checks above overlook shows in the bytes.
  loaded.Run("SAVE;File=b.VSW$");
  // Must run before the commands below, which change the sample and TOTAL. A mismatch reports only
  // false and does not print the files.
  EXPECT_TRUE(folder.Read("a.vsw") == folder.Read("b.VSW"));

  EXPECT_EQ(loaded.Run("LIST;xs$"), session.Run("LIST;xs$"));
  loaded.Run("SAMPLE;[reg]=south$\nEXECUTE;Proc=long(s21)$");
  EXPECT_THAT(loaded.Variable("X"), ElementsAre(2, 5));
  EXPECT_EQ(loaded.Scalar("TOTAL"), 190 * 3);
}

TEST_F(Project, AModelThatHasLostAVariableIsNotUsedAgain) {
  // The term x*firm needs a variable that is deleted before the save, so neither the open session
  // nor the loaded one may use the model.
  session.Run(std::string(kData) + "SAMPLE;4-7$\nREGRESS;Lhs=y;Rhs=one,x*firm;Hold$\nDELETE;firm$");
  session.Run("SAVE;File=a$");
  EXPECT_THAT(session.Errors("PARTIALS;Effects:x$"), testing::Contains(794));
  session.Run("LOAD;File=a.vsw$");
  EXPECT_FALSE(FindFittedModel(session.engine()));
  EXPECT_FALSE(FindHeldEquation(session.engine()));
}

TEST_F(Project, ADamagedFileLeavesTheSessionAsItWas) {
  session.Run(std::string(kData) + "NAMELIST;xs=x$\nSAMPLE;1-7$\nSAVE;File=a$");
  const std::string whole = folder.Read("a.vsw");
  Session open;
  open.SetVariable("KEPT", {1, 2});
  // Every damaged file goes into the same open session, so the checks at the end cover all the
  // failed loads together.
  const auto errors_of = [&](std::string_view bytes) {
    folder.Write("b.vsw", bytes);
    return open.Errors("LOAD;File=b.vsw$");
  };
  // Cuts 8 to 504 bytes off the end in steps of 8, then goes on in steps of 397.
  for (size_t cut = 8; cut <= whole.size(); cut += cut < 500 ? 8 : 397) {
    EXPECT_THAT(errors_of(whole.substr(0, whole.size() - cut)), ElementsAre(382)) << cut;
  }
  // Overwrites four bytes in a copy, so the length stays right and only the content is wrong.
  const auto with_word = [&](size_t offset, std::int32_t word) {
    return std::string(whole).replace(offset, 4, reinterpret_cast<const char*>(&word), 4);
  };
  const size_t namelist = whole.find("XS      ");
  EXPECT_THAT(errors_of(with_word(20, 100)), ElementsAre(380));            // the number of scalars
  EXPECT_THAT(errors_of(with_word(namelist + 12, 77)), ElementsAre(380));  // a member
  EXPECT_THAT(errors_of(with_word(namelist + 16 + 880 + 12, 900)), ElementsAre(287, 380));
  EXPECT_THAT(errors_of("not a project at all"), ElementsAre(282));
  EXPECT_THAT(open.output(), AllOf(HasSubstr("Session kept."), Not(HasSubstr("Restarting"))));
  EXPECT_THAT(open.Errors("LOAD;File=none$"), ElementsAre(19, 13));
  EXPECT_THAT(open.Variable("KEPT"), ElementsAre(1, 2));
  // The saved file has the missing code -1, so -999 shows that no failed load got as far as
  // changing it.
  EXPECT_EQ(open.engine().data().missing().code, -999);
}

TEST_F(Project, SaveReplacesTheFileOrReportsThatItCouldNot) {
  session.SetVariable("X", Vector(500, 1.0));
  // The second save is of an emptied session, so the 500 rows of the first must not show through.
  session.Run("SAVE;File=a$\nRESET$\nSAVE;File=a$");
  EXPECT_THAT(session.Run("LOAD;File=a.vsw$"), HasSubstr("contained       0 observations"));
  // On Linux, /dev/full can be opened, but writes to it fail for lack of space.
  std::filesystem::create_symlink("/dev/full", "full.vsw");
  EXPECT_THAT(session.Errors("SAVE;File=full$"), ElementsAre(380));
  EXPECT_THAT(session.output(), HasSubstr("File: full.vsw (No space left on device)"));
  EXPECT_THAT(session.Errors("SAVE;Output=a$"), ElementsAre(387));
}

TEST_F(Project, TheDataAreaIsFittedToTheFile) {
  session.SetVariable("X", Vector(500, 1.0));
  session.SetVariable("Y", Vector(500, 2.0));
  session.Run("SAVE;File=a$");
  // The argument counts cells: 900 are too few for two columns of 500 rows, while 6000 give 6000 /
  // 500 = 12 columns.
  Session small(900);
  EXPECT_THAT(small.Run("LOAD;File=a.vsw$"), HasSubstr("will not fit"));
  Session tight(6000);
  tight.Run("LOAD;File=a.vsw$\nSAVE;File=b$");
  EXPECT_EQ(tight.engine().data().column_capacity(), 12);
  EXPECT_THAT(session.Run("LOAD;File=b.vsw$"), HasSubstr("Configuring data area"));
  EXPECT_EQ(session.engine().data().column_capacity(), 900);
  EXPECT_EQ(session.Variable("Y"), Vector(500, 2.0));
}

TEST_F(Project, FilesOfOlderVersionsLoad) {
  folder.CopyFrom("tests/data/files");
  for (const std::string file : {"records.vsw", "session.vsw", "dos.vsw"}) {
    SCOPED_TRACE(file);
    // A new session for each file, so no value can be left over from the file before.
    Session loaded;
    loaded.Run("LOAD;File=" + file + "$\nCALC;k=COL(xs)$");
    EXPECT_THAT(loaded.Variable("Y"), ElementsAre(10, 30.5));
    EXPECT_EQ(loaded.NamedMatrix("M"), Matrix::FromRows({{4, 5}}));
    EXPECT_EQ(loaded.Scalar("K"), 2);
    EXPECT_EQ(loaded.Scalar("RATE"), 0.25);
    EXPECT_EQ(loaded.Scalar("F_STAT"), 50);
  }
}

}  // namespace
}  // namespace rorode
