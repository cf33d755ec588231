/*
 * Drives the interpreter through a session: command text goes in as a user would type it, and the
 * tests check the error numbers, printed output, trace, scalars and variables that result. State
 * lasts from one call to the next within a session, so later lines of a test often rely on what
 * earlier ones defined. Expected values are chosen so that a command wrongly run or wrongly
 * skipped would give a different number. Tests that touch files make a scratch folder first, and
 * the relative names in their commands are looked up there.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <random>

#include "common/data_area.h"
#include "common/sample.h"
#include "kernel/statement.h"
#include "support/scratch_folder.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

TEST(Statement, IsNormalisedButForTitlesAndFileNames) {
  Session session;
  // The parser replaces a quoted string name with its contents, so ST1 must exist before the case
  // with rhs="st1". The contents go in as they are: the result is RHS=x,z in lower case.
  session.Run("STRING;st1=x,z$");
  // In CALC, TITLE is also a possible scalar name. It counts as a text, keeping its spaces and
  // case, only where it comes first and another specification follows; after a = 1, or alone, it
  // is an assignment and is normalised.
  const std::pair<const char*, const char*> cases[] = {
      {"Regress ; Lhs = y ;; Rhs = one, x ", "LHS=Y;RHS=ONE,X"},
      {"plot; Title = Two Words ; lhs = a", "TITLE=Two Words;LHS=A"},
      {"tobit; Title = Two Words", "TITLE=TWOWORDS"},
      {"calc; Title = My numbers ; a = 1", "TITLE=My numbers;A=1"},
      {"calc;; For[g = 1] ; Title = My numbers ; a = 1", "FOR[G=1];TITLE=My numbers;A=1"},
      {"calc; a = 1 ; title = b + c", "A=1;TITLE=B+C"},
      {"calc; title = b + c", "TITLE=B+C"},
      {"read; file = \"My; odd?$ é.csv\" ; names", "FILE=\"My; odd?$ é.csv\";NAMES"},
      {"create; subtotal = a + b", "SUBTOTAL=A+B"},
      {"dstat;rhs=\"st1\"", "RHS=x,z"},
      {"regress; lhs = y ; rhs = one $ dstat ; rhs = y", "LHS=Y;RHS=ONE"},
      {"calc; a = 1 $ calc ; b = 2", "A=1"},
      {"read; file = \"a$b.csv\" $ calc ; b = 2", "FILE=\"a$b.csv\""},
  };
  for (const auto& [statement, text] : cases) {
    EXPECT_EQ(ParseCommand(session.engine(), statement).text, text);
  }
  // Other spellings of a verb must lead to the same model or command number.
  EXPECT_EQ(ParseCommand(session.engine(), "olsq;a").model, ModelCode::Regress);
  EXPECT_EQ(ParseCommand(session.engine(), "eclogit;a").model, ModelCode::Tarnex);
  EXPECT_EQ(ParseCommand(session.engine(), "dump;a").number, CommandNumber::Save);
}

TEST(CommandLoop, ReportsFaultyInputAndGoesOn) {
  Session session;
  // A verb without its semicolon, or with an extra word after it, gives 1. The two commands that
  // give 82 show the contrast: their two-word verbs were recognised, and they fail later.
  const std::pair<std::string, int> cases[] = {
      {"NOSUCH;x$", 1},
      {"SAMPLE 1-5$", 1},
      {"CALC a = 1 ; b1 = 2$", 1},
      {"CALC junk;List;b1=2$", 1},
      {"SAMPLE junk;1-5$", 1},
      {"PROBIT junk;Lhs=a;Rhs=one$", 1},
      {"BIVARIATE TOBIT;Lhs=a,b;Rh1=one;Rh2=one$", 1},
      {"BINARY CHOICE junk;Lhs=a;Rhs=one$", 1},
      // A model's name in words is its verb.
      {"BINARY CHOICE;Lhs=a;Rhs=one$", 82},
      {"Bivariate  Probit ;Lhs=a,b;Rh1=one;Rh2=one$", 82},
      {"TYPE$", 1},
      {"MIMIC;Lhs=a$", 540},
      {"OPEN;What=x$", 13},
      {"LASTMODEL;x$", 783},
      {"CALC;a=" + std::string(10'000, '1') + "$", 2},
  };
  for (const auto& [command, number] : cases) {
    // Each faulty command is followed by a good one, whose output must come last: a fault ends its
    // own command and not the input. All cases share a session, so a fault must not spoil the next
    // case either.
    EXPECT_THAT(session.Errors(command + "\nTYPE;next$"), testing::Contains(number)) << command;
    EXPECT_THAT(session.output(), testing::EndsWith("next\n"));
  }
}

// A row of the message table fills a field of 59 characters; a text that the failing command
// composed is shown whole.
TEST(CommandLoop, MessagesShowTheirTexts) {
  Session session;
  // Iden(300) needs 300 * 300 = 90,000 elements, above the 50,000 allowed. The message's text has
  // exactly 59 characters, so it just fills the field.
  EXPECT_THAT(session.Errors("MATRIX;a=Iden(300)$"), ElementsAre(193));
  EXPECT_THAT(session.output(), testing::EndsWith("Error    193: MATRIX - result is too large for "
                                                  "buffer. (rows*cols> 50000)\n"));
  // This text has 60 characters, one more than the field, so cutting it would lose the closing
  // bracket.
  EXPECT_THAT(session.Errors("CREATE;x=1$\nFRONTIER;Lhs=x;Rhs=one;Model=S$"), ElementsAre(665));
  EXPECT_THAT(session.output(),
              testing::EndsWith("Scaling model requires ;RH2=list. (Else use ;HET;HFu &/or v)\n"));
}

TEST(CommandLoop, ReadsLongLinesPastedEchoesAndWindowsLineEnds) {
  Session session;
  // The sum is 1 + 2 + 3 = 6 only if the echoed prompt is dropped, B1 is read beyond 600 blanks, C
  // is joined across a line end and QUIT stops the input; were A set to 9, the sum would be 14.
  session.Run("|-> CALC;a=1;" + std::string(600, ' ') +
              "b1=2$\r\nCALC;c\r\n=3$\r\nQUIT\r\nCALC;a=9$");
  EXPECT_EQ(session.Scalar("A") + session.Scalar("B1") + session.Scalar("C"), 6);

  // The open comment swallows A=5 but ends with its own input. A then goes from 1 to 2; it would
  // be 6 had the assignment run, and still 1 had the comment lasted into the next call.
  session.Run("/* never closed\nCALC;a=5$");
  session.Run("CALC;a=a+1$");
  EXPECT_EQ(session.Scalar("A"), 2);
  EXPECT_THAT(session.Run("CALC;a=7"), HasSubstr("no closing $"));
}

TEST(CommandLoop, SaysThatNothingRunsAfterAFailedRead) {
  Session session;
  EXPECT_THAT(session.Errors("IMPORT;File=\"no such file.csv\"$\nCALC;k=1$"), ElementsAre(19, 13));
  EXPECT_THAT(session.output(), HasSubstr("The commands that follow were not run."));
  EXPECT_THAT(session.Errors("CALC;k=k+1$"), Not(IsEmpty()));  // K was never made
}

TEST(CommandLoop, ReadsNothingAfterTheFirstDollarButInTexts) {
  Session session;
  // The second assignment stands on the same line after the dollar, so A stays 1. TYPE takes a
  // text, in which a dollar before the last one is kept.
  EXPECT_THAT(session.Errors("CALC;a=1$ CALC;a=2$"), IsEmpty());
  EXPECT_EQ(session.Scalar("A"), 1);
  EXPECT_THAT(session.Run("TYPE;costs $5 a day$"), HasSubstr("costs $5 a day"));
}

TEST(CommandLoop, SurvivesAnyBytes) {
  // The fixed seed makes a failing input come back on every run. Half the pieces are words of the
  // language, so that the bytes also reach procedures, loops and quoted names; nothing is expected
  // but that no input crashes or throws.
  std::mt19937 random(1);
  const std::vector<std::string> words = {"PROC=a", "ENDPROC", "EXEC", "CALC;", "DOFOR;",
                                          "FOR[",   "$",       "\n",   "\"",    ";",
                                          "=",      "REGR;",   "{",    "}"};
  for (int run = 0; run < 200; ++run) {
    std::string input;
    while (input.size() < 300) {
      input += random() % 2 ? words[random() % words.size()] : std::string(1, char(random()));
    }
    Session().Errors(input);
  }
}

TEST(Files, InputFilesReturnToTheirCallerAndDoNotNest) {
  const ScratchFolder folder;
  // The file sets A to 1, is refused when it opens itself (385), goes on to make A 2, and returns
  // at STOP before A=0. The caller's next line then gives 10 * 2 = 20.
  folder.Write("In; put?.vsc",
               "CALC;a=1$\nOPEN;Input=\"In; put?.vsc\"$\nCALC;a=a+1$\nSTOP\nCALC;a=0$");
  Session session;
  EXPECT_THAT(session.Errors("OPEN;Input=\"In; put?.vsc\"$\nCALC;a=10*a$"), ElementsAre(385));
  EXPECT_EQ(session.Scalar("A"), 20);
  EXPECT_THAT(session.Errors("OPEN;Input=absent$"), ElementsAre(19, 13));
}

// A typo in a function or an option is named in the line after its message.
TEST(Typos, TheWordAtFaultIsNamed) {
  Session session;
  session.SetVariable("X", {1, 2, 4, 3, 5, 7});
  session.SetVariable("Y", {2, 1, 5, 4, 6, 6});
  session.SetVariable("ID", {1, 1, 2, 2, 3, 3});
  // In the last case the misspelled Clsuter begins with CLS and so passes for a restriction; the
  // message therefore names ID, the word that fails there.
  const std::pair<std::string, std::string> cases[] = {
      {"CREATE;z=Lg(x)$", "LG is not a variable, scalar, matrix, namelist or function."},
      {"CREATE;z=x+ww$", "WW is not a variable"},
      {"REGRESS;Lhs=y;Rhs=one,x;Cluster=idd$", "In the specification ;CLUSTER=IDD"},
      {"REGRESS;Lhs=y;Rhs=one,x;Clsuter=id$",
       "ID is no parameter of the model.\nA specification that begins CLS, RLS, TES or WAL is read "
       "as restrictions."}};
  for (const auto& [command, named] : cases) {
    EXPECT_THAT(session.Errors(command), Not(IsEmpty())) << command;
    EXPECT_THAT(session.output(), HasSubstr(named)) << command;
  }
}

// The reader blanks characters outside ASCII, which in a file name would name another file.
TEST(Files, AFileNameOutsideASCIIMustBeQuoted) {
  const ScratchFolder folder;
  Session session;
  session.SetVariable("A", {1, 2, 3});
  for (const std::string command :
       {"EXPORT;a;File=\xC3\xA9x.csv$", "MATRIX;m=[1];Mput=\xC3\xBC.mpt$"}) {
    EXPECT_THAT(session.Errors(command), ElementsAre(1149)) << command;
  }
  // The folder must still be empty: a refused name may not leave a file under its blanked form.
  EXPECT_THAT(std::distance(std::filesystem::directory_iterator("."), {}), 0);
  // The literal is split before the last e because a hexadecimal escape takes all the hexadecimal
  // digits that follow it.
  session.Run(
      "EXPORT;a;File=\"\xC3\xA9x.csv\"$\nTITLE;Gr\xC3\xB6\xC3\x9F"
      "e$");
  EXPECT_NO_THROW(folder.Read("\xC3\xA9x.csv"));
}

// A file that cannot be opened is named as it was given, with the system's reason.
TEST(Files, AFileThatCannotBeOpenedIsNamed) {
  const ScratchFolder folder;
  Session session;
  const std::pair<std::string, std::vector<int>> cases[] = {
      {"OPEN;Input=\"ab sent.vsc\"$", {19, 13}},
      {"IMPORT;File=\"ab sent.vsc\"$", {19, 13}},
      {"MATRIX;Mget=\"ab sent.vsc\"$", {580}}};
  for (const auto& [command, errors] : cases) {
    EXPECT_THAT(session.Errors(command), ElementsAreArray(errors)) << command;
    EXPECT_THAT(session.output(), HasSubstr("File: ab sent.vsc (No such file or directory)"))
        << command;
  }
  // A folder's name exists but cannot be read as a file, which gives the other system reason with
  // the same two errors.
  EXPECT_THAT(session.Errors("LOAD;File=\".\"$"), ElementsAre(19, 13));
  EXPECT_THAT(session.output(), HasSubstr("(Is a directory)"));
  EXPECT_THAT(session.Errors("OPEN;$"), ElementsAre(243));
}

TEST(Files, OutputIsCopiedUntilTheFileIsClosedOrFails) {
  const ScratchFolder folder;
  Session session;
  session.SetVariable("Y", {1, 3, 2, 5});
  session.Run(
      "OPEN;Output=Out.txt$\nTITLE;A "
      "Study$\nTYPE;kept$\nREGRESS;Lhs=y;Rhs=one$\nCLOSE$\nTYPE;lost$");
  const std::string file = folder.Read("Out.txt");
  EXPECT_THAT(file, testing::StartsWith(" kept\n"));
  EXPECT_THAT(file, HasSubstr("| Current sample contains       4 observations."));
  EXPECT_THAT(file, HasSubstr("A Study"));
  EXPECT_THAT(file, Not(HasSubstr("lost")));

  // On Linux this device opens normally and fails when written to. Two TYPE commands give a single
  // 284, since copying stops at the first failure.
  EXPECT_THAT(session.Errors("OPEN;Output=/dev/full$\nTYPE;a$\nTYPE;b$"), ElementsAre(284));
}

TEST(Reset, LeavesANewEngine) {
  Session session(5'000'000);
  // Leaves a sample of five rows, a variable, a scalar and a stored procedure, so that each of the
  // checks below would fail if RESET kept its part.
  session.Run("SAMPLE;1-5$\nCREATE;x=1$\nCALC;a=1$\nPROC=p\nCALC;a=2$\nENDPROC\nRESET");
  EXPECT_EQ(session.engine().sample().size(), 5'555u);
  EXPECT_THAT(session.engine().data().variables(), IsEmpty());
  EXPECT_ANY_THROW(session.Scalar("A"));
  EXPECT_THAT(session.Errors("EXECUTE"), ElementsAre(76));
}

TEST(Trace, NumbersCommandsAndShowsOnlyTheFirstPass) {
  Session session;
  session.Run("PROC=p\nCALC;a=1$\nENDPROC\nEXECUTE;N=3$\nNOTRACE\nCALC;hidden=1$");
  // EXECUTE is the fourth command, and the procedure's CALC becomes the fifth on its first pass.
  // The closing line must follow at once, so passes two and three add nothing.
  EXPECT_THAT(session.trace, HasSubstr("    4   EXECUTE;N=3$\n"
                                       "        This begins    3 repetitions. The first is shown.\n"
                                       "    5   CALC;A=1$\n"
                                       "        Maximum repetitions of PROC\n"));
  EXPECT_THAT(session.trace, Not(HasSubstr("hidden")));
}

TEST(Labels, AreDefinedListedAndDeleted) {
  Session session;
  // 2_y stands for Y1 and Y2, and A inside B1 is replaced by its members, which gives four labels.
  EXPECT_THAT(session.Run("LABELS;a=2_y,z;b1=a,w$\nLABELS;List b1$"),
              HasSubstr("           Y1       Y2       Z        W\n"));
  session.Run("LABELS;Delete a$");
  for (const char* command :
       {"LABELS;List a$", "LABELS;lstmodel=a$", "LABELS;c=_obs_$", "TAGS;x$"}) {
    EXPECT_THAT(session.Errors(command), ElementsAre(786)) << command;
  }
}

TEST(Delete, TakesTheNamelistsThatHoldTheVariable) {
  Session session;
  session.Run("SAMPLE;1-3$\nCREATE;a=1;c=2;d=3$\nNAMELIST;ac=a,c;cd=c,d;prod=c*d$");
  // Naming the constant ONE does not keep A from being deleted, and AC goes with it.
  EXPECT_THAT(session.Run("DELETE;one,a$"), HasSubstr("Namelist AC       is no longer defined."));
  // [*] takes PROD, the namelist with a product, but leaves CD and its variables: the RECODE
  // through CD still turns D from 3 into 4.
  EXPECT_THAT(session.Run("DELETE;[*]$"), HasSubstr("Namelist PROD     is no longer defined."));
  session.Run("RECODE;cd;3=4$");
  EXPECT_THAT(session.Variable("D"), ElementsAre(4, 4, 4));
  // A refused RECODE must not leave its target E behind.
  EXPECT_THAT(session.Errors("RECODE;d->e;1/2/3=4$"), ElementsAre(290));
  EXPECT_ANY_THROW(session.Variable("E"));
}

}  // namespace
}  // namespace rorode
