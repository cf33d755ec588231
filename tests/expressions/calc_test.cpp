// CALC and conditions. The values of the functions are checked in tests/cases/expressions.
#include "expressions/calc.h"

#include <gmock/gmock.h>

#include "common/messages.h"
#include "common/scalar_table.h"
#include "expressions/condition.h"
#include "expressions/sample_summary.h"
#include "support/scratch_folder.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

std::string Repeated(std::string_view text, size_t times) {
  std::string result;
  for (size_t i = 0; i < times; ++i) result += text;
  return result;
}

std::string Nested(std::string_view text, size_t depth) {
  return Repeated("(", depth) + std::string(text) + Repeated(")", depth);
}

class CalcTest : public testing::Test {
 protected:
  CalcTest() {
    session.SetVariable("X", {1, -3, -999, 4});
    session.SetVariable("Y", {2, 5, 1, 0});
    session.Run("MATRIX;a=[1,2/3,4]$\nCALC;k=2$");
  }

  std::vector<size_t> RowsWhere(std::string_view text) {
    Condition condition(session.engine(), text);
    std::vector<size_t> rows;
    for (size_t row = 0; row < 4; ++row) {
      if (condition.HoldsAt(row, row)) rows.push_back(row + 1);
    }
    return rows;
  }

  Session session;
};

TEST_F(CalcTest, FollowsTheRulesOfArithmetic) {
  const std::pair<std::string, double> cases[] = {
      {"-2^2", -4}, {"2^3^2", 64},  {"2^-1", 0.5},        {"2*-3^2", -18},
      {"1--2", 3},  {"8/4/2", 1},   {"0^0", 1},           {"10^-400", 0},
      {"2@1", 1},   {"SGN(-3)", 0}, {"FIX(-2.5)", -3},    {"A(K,K-1)", 3},
      {"X(K)", -3}, {"X'Y", -999},  {Nested("7", 26), 7}, {"0" + Repeated("+1", 4000), 4000}};
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(EvaluateCalcExpression(session.engine(), text), value) << text;
  }
  EXPECT_NEAR(EvaluateCalcExpression(session.engine(), "LOG(EXP(-700))"), -700, 1e-9);
}

TEST_F(CalcTest, ReportsAFailedSpecificationAndRunsTheNext) {
  const std::pair<std::string, std::vector<int>> cases[] = {
      {"1/1e-21", {463, 464, 116}}, {"1e200*1e200", {126, 464, 116}},
      {"(-2)^.5", {126, 464, 116}}, {"2*", {126, 464, 116}},
      {"(1)2", {126, 464, 116}},    {"LOG(x+y)", {468, 126, 464, 116}},
      {"EXP(x)", {468, 116}},       {"LOG(0)", {471, 116}},
      {"KP1(41)", {471, 116}},      {"FDS(2,3,2.5)", {232, 471, 116}},
      {"NPV(.1,y)", {125, 116}},    {"IRR(1,-1,3)", {120, 116}},
      {"HSN(1000)", {126, 116}},    {"EXP(1000)", {126, 116}},
      {"x(0)", {470, 116}},         {"a(3,1)", {67, 116}},
      {"a'x", {466, 116}},          {"COV(x,y)", {363, 116}},
      {"XGM(y)", {472, 116}},       {"TST(1,x)", {451, 116}},
      {"ADF(y,2,11)", {808, 116}},  {"TBB(.5,30)", {481, 116}},
      {"NOSUCH(1)", {485}},         {")1(", {30}},
      {Nested("1", 27), {21}},      {Nested("1", 4000), {21}},
      {"ssqrd=1", {118}},           {"N=1", {373}},
      {"x=1", {489, 402}},          {"1z=1", {484}},
      {"[ELSE]k=3", {482}},         {"REP(20000)", {483}},
      {"EXPORT=k", {787}},          {"LONGNAME:4=3", {487}},
      {"CDD(0,1)", {126, 116}}};
  for (const auto& [text, errors] : cases) {
    EXPECT_EQ(session.Errors("CALC;next=0;" + text + ";next=1$"), errors) << text;
    EXPECT_EQ(session.Scalar("NEXT"), 1) << text;
  }
}

// A figure of any size keeps to its field in the reports of the tests: one that is too wide gives
// up decimals and then takes an exponent, and never runs into the label or the figure before it.
TEST(CalcTestReports, FitEveryFigureToItsField) {
  Session session;
  // Two groups of 10 observations, each twice the same 5 offsets.
  Vector x, nx, g, sm, ng;
  for (const double scale : {1, 2}) {
    for (int copy = 0; copy < 2; ++copy) {
      for (const double offset : {-2, -1, 0, 1, 2}) {
        x.push_back((scale == 1 ? 3007714.1405311 : 3010345.0008) + scale * offset);
        g.push_back(scale - 1);
        ng.push_back(-2.5e9 + 1000 * offset / scale);
      }
    }
  }
  for (size_t i = 0; i < x.size(); ++i) {
    nx.push_back(-x[i]);
    sm.push_back(1e-4 * static_cast<double>(i % 10 + 1));
  }
  session.SetVariable("X", x);
  session.SetVariable("G", g);
  session.SetVariable("NX", nx);
  session.SetVariable("SM", sm);
  session.SetVariable("NG", ng);

  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"TST(x,g)",
       {"G = 0 3007714.1405 1.49071 0.47140 10", "G = 1 3010345.0008 2.98142 0.94281 10",
        "Difference -2630.86027 1.05409 20", "-2632.92629 to -2628.79425"}},
      {"TST(ng,0)",
       {"NG -2500000000. 1147.07867 256.49459 20", "-.25000D+10 to -.25000D+10",
        "Test statistic = -.97D+07"}},
      {"TST(sm,0)",
       {"SM 0.00055 0.00029 0.00007 20", "0.00041 to 0.00069", "Test statistic = 8.347"}},
      {"HT2(x,g)", {"G = 0 3007714.14 1.49071 0.47140", "G = 1 3010345.00 2.98142 0.94281"}},
      {"EQM(3007714.14,-2.5e9,40,50,1e12,4e13)",
       {"Group 1 3007714.1400 1000000.0000 40 158113.88301",
        "Group 2 -2500000000. 6324555.3203 50 894427.19100", "T statistic 2755.72080"}},
      {"EQV(4e13,1e12,40,50)",
       {"Numerator (larger) 0.40000000D+14 40 39", "Denominator (smaller) 1000000000000. 50 49",
        "F statistic 40.000000"}},
      {"EQP(.3,.5,5e9,6e9)", {"Group 1 0.3000 5000000000", "Group 2 0.5000 6000000000"}},
      {"KST(ng,-2.5e9,1e3)", {"vs. Normal[-.25000D+10, 1000.00000^2]"}},
      {"BSR(nx,g)", {"Estimated 95%conf. interval=(-1.001,-.9992)"}},
  };
  for (const auto& [test, lines] : cases) {
    std::string output = Squeezed(session.Run("CALC;" + test + "$"));
    for (const std::string& line : lines) EXPECT_THAT(output, HasSubstr(line)) << test;
    for (size_t at; (at = output.find("******* ")) != output.npos;) output.erase(at, 8);
    EXPECT_THAT(output, Not(HasSubstr("***"))) << test;
  }
}

TEST_F(CalcTest, TakesOneBranchOfAnIf) {
  const std::pair<std::string, double> cases[] = {
      {"IF[k>1];v=1;v=v+1;[ELSE];v=10;v=v+1;[ENDIF];v=2*v", 4},
      {"IF(k>5)|v=1;v=v+1;(ELSE)|v=10;v=v+1;(ENDIF);v=2*v", 22},
      {"v=1;IF[k>5]v=2;v=v+10", 11},
      {"v=1;IF[k>5];v=2;[ENDIF];v=v+10;IF[a[2,1]=3]v=v+100;[ELSE]v=0", 111}};
  for (const auto& [text, value] : cases) {
    session.Run("CALC;" + text + "$");
    EXPECT_EQ(session.Scalar("V"), value) << text;
  }
  session.Errors("CALC;v=1;IF[nosuch>0]v=2;[ELSE]v=3$");
  EXPECT_EQ(session.Scalar("V"), 1);
}

// Where limits held the arguments of these functions, or their terms cancelled: the normal
// quantile and density, the moments of a truncated normal variable, the bivariate normal (which
// CREATE and user functions share), the logistic and the inverse of Fisher's z.
TEST_F(CalcTest, FunctionsHoldOverTheirWholeRange) {
  const std::tuple<std::string, double, double> cases[] = {
      {"TRM(10)", 10.098093233962512, 1e-13},
      {"TRV(10)", 0.0094453778256562612, 1e-16},
      {"TRM(-30,0)", -30.033259667433677, 1e-12},
      {"TRV(-30,0)", 0.0011037715118900910, 1e-17},
      {"TRV(1000)/1E-6", 0.99999400004999948, 1e-13},
      {"TRM(-40)", 0, 1e-300},
      {"NTB(1E-20)", -9.262340089798405, 1e-9},
      {"N01(8)*1E15", 5.0522710835368922, 1e-14},
      {"N01(-21)*1E97", 6.9020294201272199, 1e-14},
      {"N01(40)", 0, 1e-300},
      {"CDD(0,2)", 0.5, 1e-16},
      {"CDD(0,3)", 0, 1e-300},
      {"CDD(-1,1)", 0, 1e-300},
      {"CDF(-1,3)", 0, 1e-300},
      {"BVN(-6,-6,-0.5)", 6.71324562374241e-35, 1e-43},
      {"PCS(-4,1,2)", 8.12983991888114e-21, 1e-29},
      {"LGP(-50)", 1.92874984796392e-22, 1e-36},
      {"ATI(ATH(0.9))", 0.9, 1e-15}};
  for (const auto& [text, value, tolerance] : cases) {
    EXPECT_NEAR(EvaluateCalcExpression(session.engine(), text), value, tolerance) << text;
  }
}

TEST_F(CalcTest, ListsOnlyWhenAsked) {
  EXPECT_EQ(session.Run("CALC;v=1/3$"), "");
  const std::string listing = session.Run("CALC;List;v=1/3;1e12;N;NoList;w=2$");
  EXPECT_THAT(listing, HasSubstr("[CALC] V       =        0.3333333\n"
                                 "[CALC] *Result*=    0.1000000D+13\n"
                                 "[CALC] Sample N=        4.0000000\n"));
  EXPECT_THAT(listing, Not(HasSubstr("[CALC] W")));
  EXPECT_THAT(session.Run("CALC;Peek;v=1/4$"), HasSubstr("=  0.25000000000000000D+00"));
}

TEST_F(CalcTest, ShowsItsTitleAsTyped) {
  EXPECT_EQ(session.Run("CALC;Title=My numbers, in  full;v=1$"), "\nMy numbers, in  full\n");
  EXPECT_EQ(session.Scalar("V"), 1);
}

TEST_F(CalcTest, StoresDeletesAndExports) {
  const ScratchFolder folder;
  session.Run("MATRIX;m=[0]$\nCALC;m=k+1;rho=.5;gone=1;MissingValue=-3;mean=XBR(x)$");
  EXPECT_EQ(session.NamedMatrix("M")(0, 0), 3);
  EXPECT_DOUBLE_EQ(session.Scalar("MEAN"), (1 - 999 + 4) / 3.0);
  session.Run("CALC;DELETE gone,f_stat$\nOPEN;EXPORT=\"out.csv\"$\nCALC;EXPORT=rho$");
  EXPECT_FALSE(session.engine().scalars().Find("GONE"));
  EXPECT_TRUE(session.engine().scalars().Find("F_STAT"));
  EXPECT_THAT(folder.Read("out.csv"), HasSubstr("RHO     ,  0.500000"));
}

// Every block of a long column is looked at, up to its last row.
TEST(IsBinaryTest, LooksAtEveryRowOfALongColumn) {
  const Vector values(100'003, 1.0);
  EXPECT_TRUE(IsBinary(values));
  for (const size_t row : {size_t{0}, size_t{40'000}, values.size() - 1}) {
    Vector other = values;
    other[row] = 0.5;
    EXPECT_FALSE(IsBinary(other)) << row;
  }
}

TEST_F(CalcTest, ConditionsSelectRows) {
  const std::pair<std::string, std::vector<size_t>> cases[] = {{"X+Y>2", {1, 4}},
                                                               {"(X+Y)>3", {4}},
                                                               {"X>0&Y<1|Y=5", {2, 4}},
                                                               {"X>=-3&X!=1", {2, 4}},
                                                               {"X=.", {3}},
                                                               {"X[-1]=_MV_", {1, 4}},
                                                               {"Y[K]=1", {1}},
                                                               {"X/Y=0", {4}},
                                                               {"-8^.5=Y", {4}},
                                                               {"Y=1.00000005", {3}},
                                                               {"Y=A[1,2]", {1}},
                                                               {"_OBSNO>N-1", {4}},
                                                               {"Y*1E10*1E10>1E20", {1, 2}}};
  for (const auto& [text, rows] : cases) EXPECT_EQ(RowsWhere(text), rows) << text;
}

TEST_F(CalcTest, AConditionReadsScalarsAfreshAndSurvivesTheirDeletion) {
  Condition condition(session.engine(), "K<3");
  EXPECT_TRUE(condition.Holds());
  session.Run("CALC;k=3$");
  EXPECT_FALSE(condition.Holds());
  session.Run("CALC;DELETE k$");
  EXPECT_NO_THROW(condition.Holds());
}

TEST_F(CalcTest, RefusesMalformedConditions) {
  const std::pair<std::string, int> cases[] = {
      {"X==1", 565}, {"X[1000]>0", 565},    {"LOG(X)>0", 565},
      {"", 565},     {Nested("X", 25), 53}, {"X" + Repeated("+1", 24), 565}};
  for (const auto& [text, error] : cases) {
    EXPECT_THAT(session.Errors("CALC;IF[" + text + "]v=1$"), ElementsAre(error)) << text;
  }
  EXPECT_THROW(RowsWhere("(X>1"), CommandError);
  EXPECT_THAT(RowsWhere(Nested("X" + Repeated("*1", 22) + "=4", 24)), ElementsAre(4));
}

}  // namespace
}  // namespace rorode
