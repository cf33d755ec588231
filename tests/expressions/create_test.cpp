// The statements and forms of CREATE. Its functions are checked in tests/cases/expressions.
#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

#include "common/calendar.h"
#include "common/data_area.h"
#include "common/list_tables.h"
#include "common/names.h"
#include "common/run_control.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pointwise;

// Stands for a missing value both in the data given to Y and in the expected results, where it
// marks rows that could not be computed or were not written.
constexpr double kGap = -999;

// X comes in runs of 2, 3 and 1 equal values, which the functions of groups rely on. Y mixes
// signs, has a zero in row 3 and a gap in row 4, so most cases also show how a missing value
// passes through.
class CreateTest : public testing::Test {
 protected:
  CreateTest() {
    session.SetVariable("X", {5, 5, 7, 7, 7, 2});
    session.SetVariable("Y", {-1, 2, 0, kGap, 3, -4});
    session.Run("NAMELIST;xy=x,y$\nMATRIX;m=[1,2/3,4]$");
  }

  // The values that a command gives to a new variable Z.
  Vector Made(const std::string& text) {
    // Z is removed first because an existing variable keeps its old values in rows that a command
    // does not write, and a case would then see the result of the one before it.
    DataAreaState& data = session.engine().data();
    if (const auto z = data.Find("Z")) data.Remove(*z);
    session.Run("CREATE;" + text + "$");
    return session.Variable("Z");
  }

  // The cases run in order in one session, so variables other than Z, such as W or GM, remain for
  // later ones. Pointwise also requires the lengths to agree.
  void ExpectMade(std::initializer_list<std::pair<std::string, Vector>> cases) {
    for (const auto& [text, values] : cases) {
      EXPECT_THAT(Made(text), Pointwise(DoubleNear(1e-12), values)) << text;
    }
  }

  Session session;
};

// In CREATE a comparison binds before a sum: z=x+1>y is x+(1>y), so row 1 gives 5+1 = 6 and row 2
// gives 5+0 = 5. A lag or lead past the ends of the data, or onto a gap, gives a gap, as in
// x[-1]-y[+1]. For the group means in threes, row 1 has 3*(17/3-5) = 2.
TEST_F(CreateTest, ComputesRowByRow) {
  ExpectMade({{"z=x+1>y", {6, 5, 8, kGap, 7, 3}},
              {"z=(x-5)>y", {1, 0, 1, kGap, 0, 1}},
              {"z=1;z=z+_OBSNO", {2, 3, 4, 5, 6, 7}},
              {"z=-MAX(1,2)*SGN(y)", {2, -2, 0, kGap, -2, 2}},
              {"z=0.5^200*1E50+2^200/2^190", Vector(6, std::pow(0.5, 200) * 1e50 + 1024)},
              {"z=LOG(EXP(-400))", Vector(6, -400)},
              {"z=LGM(1E-10)", Vector(6, 23.025850929882733)},
              {"z=x[-1]-y[+1]", {kGap, 5, kGap, 4, 11, kGap}},
              {"z=TRN(3,0)*10+TRN(-3,0)", {11, 12, 13, 21, 22, 23}},
              {"z=NDX(x,0)*10+NDX(x,1)+0*y", {11, 12, 21, kGap, 23, 31}},
              {"z=IND(2,3)+10*DMY(2,3)", {0, 1, 11, 0, 10, 0}},
              {"z=HLT(2,1)", {0.25, 0.75, 0.125, 0.625, 0.375, 0.875}},
              {"z=SEQ(x)", {1, 1, 2, 2, 2, 3}},
              {"z=PRD(x)", {1, 2, 1, 2, 3, 1}},
              {"z=MAP(x,5)", {6, 6, 7, 7, 7, 5}},
              {"z=RNK(y)", {2, 4, 3, kGap, 5, 1}},
              {"z=DTA(m)", {1, 3, kGap, kGap, kGap, kGap}},
              {"IF[N>9]|z=1$\nCREATE;IF[N=6];z=2", Vector(6, 2)},
              {"gm=GROUPMEAN(x,Pds=3);z=3*(gm-x)", {2, 2, -4, -5, -5, 10}},
              {"w,z", Vector(6, kGap)},
              // A name is its first 8 characters, however long the word.
              {"zeta_of_a_long_name=x;z=zeta_of_", {5, 5, 7, 7, 7, 2}}});
}

// Where the condition fails, a new variable gets 0 but an existing one keeps its value, which the
// first two cases contrast. The gap in row 4 of Y makes y>0 false, so that row takes the ELSE
// branch. In the last case rows with x=7 go 1, 2, 4 and the others 10, 11, 22.
TEST_F(CreateTest, FollowsItsConditions) {
  ExpectMade({{"IF(y>0)z=x", {0, 5, 0, 0, 7, 0}},
              {"z=9;IF(y>0)z=x", {9, 5, 9, 9, 7, 9}},
              {"IF(y>0)w=1;(ELSE)z=2", {2, 0, 2, 2, 0, 2}},
              {"w=x-6;IF(w>0)z=1;(ELSE)z=2", {2, 2, 1, 1, 1, 2}},
              {"IF(x=7)|z=1;z=z+1;(ELSE)|z=10;z=z+1;(ENDIF)|z=2*z", {22, 22, 4, 4, 4, 22}}});
}

// With rows 2, 3 and 5 in the sample, A is a gap elsewhere, yet y(1)=8 reaches row 1 because it
// names its row. Lags count rows of the data and not of the sample: row 5 finds the 7 of row 4.
// FILL also writes rows 1 and 4, while the lead of row 5 would come from beyond the last sample
// row and stays a gap.
TEST_F(CreateTest, WritesOnlyTheSampleUnlessItFills) {
  session.Run(
      "SAMPLE;2-3,5$\nCREATE;y(1)=8;a=1;IF(x[-1]=7)c=x[-1]$\nCREATE;FILL;f=x[+1]$\nSAMPLE;1-6$");
  EXPECT_THAT(session.Variable("A"), ElementsAre(kGap, 1, 1, kGap, 1, kGap));
  EXPECT_THAT(session.Variable("F"), ElementsAre(5, 7, 7, 7, kGap, kGap));
  EXPECT_THAT(session.Variable("C"), ElementsAre(kGap, 0, 0, kGap, 7, kGap));
  EXPECT_EQ(session.Variable("Y")[0], 8);
}

TEST_F(CreateTest, UnderstandsDates) {
  Calendar& calendar = session.engine().table<Calendar>();
  calendar = {DataFrequency::Quarterly, 1990, 3};
  // Observations count from 0 here: 1990.3, 1990.4, 1991.1. In the commands 1991.2 is row 4,
  // counted from 1, and the five expected values belong to rows 2 to 6, the sample in force.
  EXPECT_EQ(FormatObservationLabel(calendar, 2), "1991.1");
  session.Run("CREATE;x(1991.2)=0$\nSAMPLE;2-6$");
  ExpectMade({{"z=x*IND(1991.1,1991.3)", {0, 7, 0, 7, 0}}});

  calendar = {DataFrequency::Monthly, 1990, 9};
  // As a number 1990.10 equals 1990.1, yet in monthly data it must be read as October, one month
  // after the start. August 1990 lies before the start and month 13 does not exist, so neither
  // gives an observation.
  EXPECT_EQ(DateToObservationNumber(calendar, 1990.10), 1);
  EXPECT_EQ(FormatObservationLabel(calendar, 4), "1991.Jan");
  EXPECT_FALSE(DateToObservationNumber(calendar, 1990.08));
  EXPECT_FALSE(DateToObservationNumber(calendar, 1990.13));
}

// The count follows each label. y@0 fails for the values -1, 0 and -4, hence 3; the gap in row 4
// is not counted as a failure there.
TEST_F(CreateTest, CountsTheRowsThatItCannotCompute) {
  const std::pair<std::string, std::string> cases[] = {
      {"x/y", "Zero_dvd 1"},      {"y^.5", "-to_-pwr 2"},      {"10^400", "Overflow 6"},
      {"y@0", "BCX-Pwr 3"},       {"EXP(50*x)", "Expoflow 3"}, {"SQR(y)", "SQRminus 2"},
      {"GMA(9*x)", "GMAoflow 3"}, {"INP(x)", "Pnot 0-1 6"},    {"RNX(5,2)", "BadFnPrm 6"},
      {"LOG(xy)", "BadFnPrm 6"},  {"m(x)", "Badvalue 5"},      {"ATH(x)", "Badvalue 6"}};
  for (const auto& [text, count] : cases) {
    EXPECT_THAT(session.Errors("CREATE;z=" + text + "$"), ElementsAre(305)) << text;
    EXPECT_THAT(Squeezed(session.output()), HasSubstr(count)) << text;
  }
  // Error 305 does not stop the command: Z is stored, with 0 in row 3 where 7/0 was tried and a
  // gap in row 4 where Y is missing.
  session.Errors("CREATE;z=x/y$");
  EXPECT_THAT(session.Variable("Z"), ElementsAre(-5, 2.5, 0, kGap, 7.0 / 3, -0.5));
}

// Several cases begin with a valid statement, such as x=0 before z=nosuch. It must leave no trace,
// so the whole command has to be checked before anything is written.
TEST_F(CreateTest, ChangesNothingWhenItRefusesACommand) {
  const size_t variables = session.engine().data().variable_count();
  std::string many_statements;
  // Together with z=1 this makes 101 statements, one of the commands refused for its size.
  for (int i = 0; i < 100; ++i) many_statements += "(ENDIF);";
  const std::pair<std::string, std::vector<int>> cases[] = {
      {"x=0;z=nosuch", {768, 61}},
      {"x(1)=0;z=x+", {768, 61}},
      {"z=(x", {30}},
      {"z=" + std::string(3000, '(') + "x" + std::string(3000, ')'), {256}},
      {many_statements + "z=1", {304}},
      {"z=1;w", {51}},
      {"IF(x>1z=1", {64}},
      {"IF(nosuch>1)z=1", {565, 61}},
      {"z=x[-1000]", {205, 61}},
      {"z=1;m=2", {489, 402}},
      {"one=2", {489, 402}},
      {"[t]=1", {851}},
      {"x(0)=1", {67}},
      {"z=1;w=m", {58}},
      {"z=STD(one)", {303, 61}},
      {"z=x;w=DEV(z)", {360, 61}},
      {"z=RNK(x);w=RNK(y)", {512}},
      {"z=MAP(y)", {561, 61}},
      {"z=GROUPMEAN(x,Pds=6)", {512}},
      {"z=GROUPMEAN(x,Str=y)", {512}},
      {"z=1;w=GROUPMEAN(x,Pds=2);v=nosuch", {768, 61}},
      {"x=GROUPMEAN(x,Pds=2)", {512}},
      {"[BY(x)]x=XBR(y)/[BY(y)]z=SUM(x)", {512, 512}},
      {"z=MBX(m,x,xy)", {512}},
      {"z=RMN(m)", {794, 512}},
      {"z=GROUPS(x)=1(5,6)", {512}},
      {"EXPAND(y)", {711}},
      {"LONGNAME:12=x", {487}},
      {"ABCDEFGH:3=x", {487}},
      {"ABCDEFG:12=x", {487}},
      {"ABC:100=x", {487}}};
  for (const auto& [text, errors] : cases) {
    EXPECT_EQ(session.Errors("CREATE;" + text + "$"), errors) << text;
    EXPECT_EQ(session.engine().data().variable_count(), variables) << text;
    EXPECT_THAT(session.Variable("X"), ElementsAre(5, 5, 7, 7, 7, 2)) << text;
  }
}

TEST_F(CreateTest, ChangesNothingWhenItIsStopped) {
  // The request is raised from within the command, at the moment its title is printed. The title
  // therefore has to stand before the assignments, which must then not be carried out.
  session.on_line = [&](std::string_view line) {
    if (line == "Stop here") session.engine().run().stop_requested = true;
  };
  session.Errors("CREATE;Title=Stop here;x(1)=0;x=0$");
  EXPECT_THAT(session.Variable("X"), ElementsAre(5, 5, 7, 7, 7, 2));
}

TEST_F(CreateTest, KeepsLargeIdentifiersAndValuesApart) {
  // 3E9 and 3E9+1 differ as doubles but would merge in single precision, and both exceed a signed
  // 32-bit integer. The values of BIG are all far below zero, so a maximum that started from 0
  // would be wrong.
  session.SetVariable("ID", {3e9, 3e9, 3e9 + 1, 3e9 + 1, 3e9 + 1, 4e9});
  session.Run("CREATE;big=-1e11*_OBSNO$");
  ExpectMade({{"z=GROUPSIZE(id)", {2, 2, 3, 3, 3, 1}},
              {"z=GROUPXMAX(big,Str=id)", {-1e11, -1e11, -3e11, -3e11, -3e11, -6e11}}});
}

// X has the values 2, 5 and 7, and EXPAND makes an indicator for each, or two of them with the 0.
// SC3 is therefore the indicator of 7 times Y. Setting two=m puts the second column of M, 2 and 4,
// into the first rows of MID; the later rows keep the lags they had.
TEST_F(CreateTest, MakesSeveralVariablesAtOnce) {
  EXPECT_THAT(session.Run("CREATE;EXPAND(x,0)$"), HasSubstr("Largest value =   7.   2 New"));
  EXPECT_THAT(session.Variable("X05"), ElementsAre(1, 1, 0, 0, 0, 0));
  session.Run("CREATE;EXPAND(x)=low,mid,high$\nCREATE;sc=SCL(_x_,y)$");
  EXPECT_THAT(session.Variable("SC3"), ElementsAre(0, 0, 0, kGap, 3, 0));
  session.Run("NAMELIST;two=low,mid$\nCREATE;two=GROUPLAGS(xy,Pds=3)$");
  EXPECT_THAT(session.Variable("MID"), ElementsAre(kGap, -1, 2, kGap, kGap, 3));
  session.Run("CREATE;two=m$");
  EXPECT_THAT(session.Variable("MID"), ElementsAre(2, 4, 2, kGap, kGap, 3));
}

// The value 7 appears in both groups of the first case and ends in the later one, 20, while 2
// appears in neither and becomes a gap. The last case sums Y by tag and skips its gap: -1+2-4 = -3
// for small and 0+3 = 3 for large.
TEST_F(CreateTest, RegroupsNumbersAndTags) {
  ExpectMade({{"z=GROUPS(x)=10(5,7)/20(7)", {10, 10, 20, 20, 20, kGap}}});
  EXPECT_THAT(session.Variable("GROUPSET"), ElementsAre(1, 1, 2, 2, 2, kGap));
  session.Run("CREATE;[size]=GROUPS(x)=small(2,5)/large(7)$");
  EXPECT_EQ(UnpackNumberToName(session.Variable("[SIZE]")[2]), "LARGE");
  ExpectMade({{"z=GROUPS([size])=3(small)", {3, 3, kGap, kGap, kGap, 3}},
              {"[BY([size],one)]z=SUM(y)", {-3, -3, 3, 3, 3, -3}}});
}

// Six ordinary random draws would miss these moments widely. The tolerance of 1E-12 holds because
// RMN makes the sample itself have the mean and covariance asked for.
TEST_F(CreateTest, DrawsASampleWithExactMoments) {
  session.Run("MATRIX;mu=[1/-2];v=[4,1/1,2]$\nCREATE;d=RMN(mu,v)$");
  session.Run("CALC;m2=XBR(d02);v1=VAR(d01);c=COV(d01,d02)$");
  EXPECT_NEAR(session.Scalar("M2"), -2, 1e-12);
  EXPECT_NEAR(session.Scalar("V1"), 4, 1e-12);
  EXPECT_NEAR(session.Scalar("C"), 1, 1e-12);
}

// Where a distribution has mean 0, the square is averaged instead, which checks its spread: for t
// with 8 degrees of freedom that is 8/6. The Cauchy has no mean, so the share of draws within 1 of
// the centre, one half, is used.
TEST_F(CreateTest, DrawsHaveTheMeansOfTheirDistributions) {
  const std::pair<std::string, double> cases[] = {
      {"RNG(0,.5)", std::exp(0.125)},
      {"RNT(8)^2", 8.0 / 6},
      {"RNF(5,12)", 12.0 / 10},
      {"ABS(RNC(0))<1", 0.5},
      {"RNW(2,3)", std::tgamma(4.0 / 3) / 2},
      {"RNH(1,2)", 1 + 2 * std::numbers::egamma},
      {"RNL(0)^2", std::numbers::pi * std::numbers::pi / 3},
      {"RNR(0)", std::sqrt(2 * std::numbers::inv_pi)},
      {"RNZ(1,2)", 2 * std::sqrt(2 * std::numbers::inv_pi)},
      {"RNA(2,6)", 0.25},
      {"RNI(3,2)", 6},
      {"RNS(2,5)", 2},
      {"RNO(-4)", -2},
      {"RNO(1,5)^2", 9 + 16.0 / 24},
      {"RND(6)", 3.5},
      {"RNP(400)", 400},
      {"RNB(200,.6)", 120},
      {"RNJ(3,2)^2", 9 + 3 + 4.5}};
  session.Run("SAMPLE;1-5000$");
  for (const auto& [draw, mean] : cases) {
    session.Run("CREATE;z=" + draw + "$\nCALC;mean=XBR(z);error=SDV(z)/SQR(N)$");
    // The allowance is four standard errors, estimated from the same 5000 draws, so it adapts to
    // the spread of each distribution.
    EXPECT_NEAR(session.Scalar("MEAN"), mean, 4 * session.Scalar("ERROR")) << draw;
  }
}

}  // namespace
}  // namespace rorode
