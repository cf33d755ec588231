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

// Builds the long inputs of the cases by appending `text` to itself end to end; `times` of 0 gives
// an empty string. `Repeated("+1", 4000)` is 8000 characters with no separators, so the caller
// supplies any first term, as in `"0" + Repeated("+1", 4000)`.
std::string Repeated(std::string_view text, size_t times) {
  std::string result;
  for (size_t i = 0; i < times; ++i) result += text;
  return result;
}

// Puts `depth` opening parentheses before the text and as many closing ones after it, so the
// result is balanced at any depth: `Nested("7", 2)` is ((7)). The cases use it to stand on both
// sides of the nesting limits.
std::string Nested(std::string_view text, size_t depth) {
  return Repeated("(", depth) + std::string(text) + Repeated(")", depth);
}

// Googletest builds a new fixture for each TEST_F, so a test may change K, delete scalars or alter
// variables without touching the next one. Within one test the session carries over from case to
// case.
class CalcTest : public testing::Test {
 protected:
  // The expected figures below rest on these values. Row 3 of X is -999, the missing value, as the
  // condition X=. confirms. A slash ends a matrix row, so A(2,1) is 3 and A(1,2) is 2, and K is 2.
  CalcTest() {
    session.SetVariable("X", {1, -3, -999, 4});
    session.SetVariable("Y", {2, 5, 1, 0});
    session.Run("MATRIX;a=[1,2/3,4]$\nCALC;k=2$");
  }

  // Builds the condition once and then asks it about each row, so parsing and evaluation over
  // several rows are both exercised. The bound of 4 must match the length of X and Y in the
  // constructor.
  std::vector<size_t> RowsWhere(std::string_view text) {
    Condition condition(session.engine(), text);
    std::vector<size_t> rows;
    for (size_t row = 0; row < 4; ++row) {
      // The condition counts rows from 0, while the expected lists count observations from 1.
      if (condition.HoldsAt(row, row)) rows.push_back(row + 1);
    }
    return rows;
  }

  Session session;
};

// The cases settle precedence and edge values. A power binds before a minus sign, so -2^2 is -4,
// and powers group from the left, so 2^3^2 is 8^2 = 64. 10^-400 underflows to 0 without an error.
// X'Y is -999, the missing value, and not the plain sum 2-15-999+0 = -1012, because X has a gap in
// row 3. The 26 parentheses are the deepest nesting taken; 27 are refused in the next test.
TEST_F(CalcTest, FollowsTheRulesOfArithmetic) {
  const std::pair<std::string, double> cases[] = {
      {"-2^2", -4}, {"2^3^2", 64},  {"2^-1", 0.5},        {"2*-3^2", -18},
      {"1--2", 3},  {"8/4/2", 1},   {"0^0", 1},           {"10^-400", 0},
      {"2@1", 1},   {"SGN(-3)", 0}, {"FIX(-2.5)", -3},    {"A(K,K-1)", 3},
      {"X(K)", -3}, {"X'Y", -999},  {Nested("7", 26), 7}, {"0" + Repeated("+1", 4000), 4000}};
  for (const auto& [text, value] : cases) {
    // The comparison is exact, so a new case belongs here only if its result has no rounding
    // error.
    EXPECT_EQ(EvaluateCalcExpression(session.engine(), text), value) << text;
  }
  // EXP(-700) is about 1E-304, near the bottom of the range of a double but still inside it, so
  // the logarithm must bring back -700 and not a clamped value.
  EXPECT_NEAR(EvaluateCalcExpression(session.engine(), "LOG(EXP(-700))"), -700, 1e-9);
}

// Each case sits between next=0 and next=1. NEXT at 1 afterwards shows that the specification
// after the failed one still ran.
TEST_F(CalcTest, ReportsAFailedSpecificationAndRunsTheNext) {
  // The codes must match in number and order. A failed expression ends its list with 116, while a
  // refused name or too deep a nesting gives its own code without it. 1/1e-21 fails although the
  // divisor is not zero, and 1e200*1e200 fails because 1E+400 is beyond a double. The nesting of
  // 4000 must give the same error 21 as that of 27, and not exhaust the stack.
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
    // The reset to 0 matters because the session is shared by the cases: without it, the 1 left by
    // the case before would satisfy the check even if the command had stopped early.
    EXPECT_EQ(session.Errors("CALC;next=0;" + text + ";next=1$"), errors) << text;
    EXPECT_EQ(session.Scalar("NEXT"), 1) << text;
  }
}

// Degrees of freedom are whole numbers up to 1E+08; the message says which rule a value breaks, and
// shows the value within its field.
TEST_F(CalcTest, SaysWhyDegreesOfFreedomAreRefused) {
  const std::pair<const char*, std::vector<const char*>> cases[] = {
      {"TTB(.975,2e8)",
       {"Degrees of freedom above 1E+08 given for t, F, or chi-sqrd.",
        "Cannot compute TTB; parameter 1 is 0.20D+09"}},
      {"FDS(2,3,1e12)", {"above 1E+08", "Cannot compute FDS; parameter 2 is 0.10D+13"}},
      {"FDS(2,3,2.5)",
       {"Noninteger degrees of freedom given for t, F, or chi-sqrd.",
        "Cannot compute FDS; parameter 2 is     2.50"}},
  };
  for (const auto& [text, lines] : cases) {
    // The codes are the same for all three cases, so the texts checked below are what tells the
    // two rules apart. 2e8 is printed as 0.20D+09, while 2.5 fits in fixed form and is padded with
    // blanks.
    EXPECT_THAT(session.Errors(std::string("CALC;") + text + "$"), ElementsAre(232, 471, 116))
        << text;
    for (const char* line : lines) EXPECT_THAT(session.output(), HasSubstr(line)) << text;
  }
  // The limit itself is allowed: 1e8 is computed, and with that many degrees of freedom the
  // quantile agrees with the normal one, 1.959964, to the tolerance.
  EXPECT_NEAR(EvaluateCalcExpression(session.engine(), "TTB(.975,1e8)"), 1.959964, 1e-6);
}

// A figure of any size keeps to its field in the reports of the tests: one that is too wide gives
// up decimals and then takes an exponent, and never runs into the label or the figure before it.
TEST(CalcTestReports, FitEveryFigureToItsField) {
  Session session;
  // Two groups of 10 observations, each twice the same 5 offsets.
  Vector x, nx, g, sm, ng;
  // The data are made so that the reports can be worked out by hand. The squares of the offsets
  // sum to 10, or 20 over both copies, so the first group has standard deviation sqrt(20/9) =
  // 1.49071 and standard error 1.49071/sqrt(10) = 0.47140. The second group has scale 2, which
  // doubles both to 2.98142 and 0.94281.
  for (const double scale : {1, 2}) {
    for (int copy = 0; copy < 2; ++copy) {
      for (const double offset : {-2, -1, 0, 1, 2}) {
        x.push_back((scale == 1 ? 3007714.1405311 : 3010345.0008) + scale * offset);
        g.push_back(scale - 1);
        // Ten digits before the decimal point leave no room for decimals in the narrower fields.
        // The spread is halved in the second group, so the squares sum to 20E6 + 5E6 and the
        // standard deviation over all 20 rows is sqrt(25E6/19) = 1147.07867.
        ng.push_back(-2.5e9 + 1000 * offset / scale);
      }
    }
  }
  for (size_t i = 0; i < x.size(); ++i) {
    nx.push_back(-x[i]);
    // Runs from 0.0001 to 0.001 and then repeats, which gives a mean of 0.00055: the small figures
    // of the set, where losing decimals would leave nothing to read.
    sm.push_back(1e-4 * static_cast<double>(i % 10 + 1));
  }
  session.SetVariable("X", x);
  session.SetVariable("G", g);
  session.SetVariable("NX", nx);
  session.SetVariable("SM", sm);
  session.SetVariable("NG", ng);

  // Each entry pairs a test with pieces of its report. For EQM the standard error is sqrt(1e12/40
  // + 4e13/50) = 908295.1, and the difference 2503007714.14 over it gives the statistic
  // 2755.72080. For EQV the ratio is 4e13/1e12 = 40, with 39 and 49 degrees of freedom.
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
    // Seven asterisks followed by a blank are a legitimate part of the output, so they are taken
    // out, 8 characters at a time, before the search for "***". What is left of that pattern would
    // be a figure that did not fit its field. The loop ends because every pass shortens the
    // string.
    for (size_t at; (at = output.find("******* ")) != output.npos;) output.erase(at, 8);
    EXPECT_THAT(output, Not(HasSubstr("***"))) << test;
  }
}

// Student's t gives the critical value of a mean at any sample size; a test of proportions is
// referred to the normal, as it says.
TEST(CalcTestReports, TakeTheDistributionTheyName) {
  Session session;
  Vector x;
  // 1201 observations give 1200 degrees of freedom, where the critical value of t is 1.9619; the
  // normal would show 1.9600, so four decimals tell the two apart.
  for (int i = 0; i < 1201; ++i) x.push_back(i % 7);
  session.SetVariable("X", x);
  EXPECT_THAT(Squeezed(session.Run("CALC;TST(x,3)$")),
              HasSubstr("Degrees of freedom 1200 Critical value = 1.9619"));
  // The pooled proportion is (150+216)/1100 = 0.3327 and the standard error 0.02853, so z is about
  // 2.103, whose two-sided normal probability is 0.0355.
  EXPECT_THAT(Squeezed(session.Run("CALC;EQP(.3,.36,500,600)$")), HasSubstr("P-value 0.0355"));
}

// K is 2 throughout. In the first case V goes 1, 2, skips the ELSE block and doubles to 4; in the
// second it goes 10, 11, 22. In the third, IF without a block governs just the specification
// attached to it, so v=v+10 still runs and gives 11. The last passes through a skipped block and a
// true condition on a matrix element: 1, 11, 111.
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
  // A condition that cannot be evaluated counts neither as true nor as false: both branches are
  // skipped and V keeps its 1.
  session.Errors("CALC;v=1;IF[nosuch>0]v=2;[ELSE]v=3$");
  EXPECT_EQ(session.Scalar("V"), 1);
}

// Where limits held the arguments of these functions, or their terms cancelled: the normal
// quantile and density, the moments of a truncated normal variable, the bivariate normal (which
// CREATE and user functions share), the logistic and the inverse of Fisher's z.
TEST_F(CalcTest, FunctionsHoldOverTheirWholeRange) {
  // Each tuple holds the expression, its value and an absolute tolerance. The tolerance has to
  // follow the size of the value: BVN(-6,-6,-0.5) is about 6.7E-35, so even 1E-30 would accept a
  // result of 0. Some cases are scaled instead, as N01(8)*1E15, and a tolerance of 1E-300 asks in
  // effect for exactly 0.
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

// t, chi-squared and F for any degrees of freedom, near the centre and far into the tails: R's
// figures, and where R's own fall short of double precision (its F quantiles for large degrees of
// freedom, and t beyond 4e5 degrees) those of a 40-digit computation.
TEST_F(CalcTest, TestDistributionsAreExactForAnyDegreesOfFreedom) {
  // The arguments repeat for each number of degrees of freedom, with neighbours such as 999, 1000
  // and 1001 so that a jump between methods of computation would show. With 1 degree of freedom
  // the tails have simple forms to check against: TTB(1E-20,1) is -1/(pi*1E-20) = -3.18E+19, and
  // CTB(1E-100,1) is (pi/2)*1E-200.
  const std::pair<std::string, double> cases[] = {
      {"TDS(-2.5,1)", 0.1211189415908434},
      {"TDS(-30,1)", 0.010606402405535424},
      {"TTB(0.975,1)", 12.706204736174705},
      {"TTB(1E-20,1)", -3.1830988618379067e+19},
      {"CHI(0.5,1)", 0.52049987781304652},
      {"CHI(1.05,1)", 0.69449291313874606},
      {"CTB(0.95,1)", 3.8414588206941258},
      {"CTB(1E-100,1)", 1.5707963267948966e-200},
      {"FDS(1.1,5,1)", 0.38414219638485397},
      {"FTB(0.95,3,1)", 215.70734536960913},
      {"FTB(0.99,1,1)", 4052.180695476829},
      {"TDS(-2.5,5)", 0.027245049671188119},
      {"TDS(-30,5)", 3.859324310248026e-7},
      {"TTB(0.975,5)", 2.5705818356363155},
      {"TTB(1E-100,5)", -1.5683925590993378e+20},
      {"CHI(2.5,5)", 0.22350492887667731},
      {"CHI(5.25,5)", 0.61386207566271089},
      {"CTB(0.95,5)", 11.070497693516355},
      {"CTB(1E-100,5)", 3.2334077805831282e-40},
      {"FDS(1.1,5,5)", 0.54037449059148901},
      {"FTB(0.95,3,5)", 5.4094513180564912},
      {"FTB(0.99,5,5)", 10.967020650907996},
      {"TDS(-2.5,999)", 0.0062893637922546101},
      {"TDS(-30,999)", 8.3641360655859233e-142},
      {"TTB(0.975,999)", 1.96234146113345},
      {"TTB(1E-100,999)", -23.933539701995954},
      {"CHI(499.5,999)", 4.4817614139511515e-44},
      {"CHI(1048.95,999)", 0.86740960421234137},
      {"CTB(0.95,999)", 1073.6426506574246},
      {"CTB(1E-100,999)", 322.39479249582951},
      {"FDS(1.1,5,999)", 0.64130155477914541},
      {"FTB(0.95,3,999)", 2.6138125023471144},
      {"FTB(0.99,999,999)", 1.1587109282209722},
      {"TDS(-2.5,1000)", 0.0062892839005453983},
      {"TDS(-30,1000)", 7.687343722021741e-142},
      {"TTB(0.975,1000)", 1.9623390808264085},
      {"TTB(1E-100,1000)", -23.930617087826445},
      {"CHI(500,1000)", 4.0671656819990014e-44},
      {"CHI(1050,1000)", 0.86752594317852294},
      {"CTB(0.95,1000)", 1074.6794488034409},
      {"CTB(1E-100,1000)", 322.93397028743493},
      {"FDS(1.1,5,1000)", 0.64130230529386423},
      {"FTB(0.95,3,1000)", 2.6138035806936206},
      {"FTB(0.99,1000,1000)", 1.1586254465295605},
      {"TDS(-2.5,1001)", 0.0062892041688448717},
      {"TDS(-30,1001)", 7.0661099422441546e-142},
      {"TTB(0.975,1001)", 1.96233670528088},
      {"TTB(1E-100,1001)", -23.927700873299898},
      {"CHI(500.5,1001)", 3.6909249054856131e-44},
      {"CHI(1051.05,1001)", 0.86764215527403821},
      {"CTB(0.95,1001)", 1075.7162285460292},
      {"CTB(1E-100,1001)", 323.47336189087059},
      {"FDS(1.1,5,1001)", 0.64130305431312984},
      {"FTB(0.95,3,1001)", 2.6137946769024953},
      {"FTB(0.99,1001,1001)", 1.1585400994360517},
      {"TDS(-2.5,2000)", 0.006249426299056669},
      {"TDS(-30,2000)", 6.8538650955630552e-164},
      {"TTB(0.975,2000)", 1.9611508260994381},
      {"TTB(1E-100,2000)", -22.5386873695814},
      {"CHI(1000,2000)", 3.2982727970670999e-86},
      {"CHI(2100,2000)", 0.94132888862268194},
      {"CTB(0.95,2000)", 2105.1542361646411},
      {"CTB(1E-100,2000)", 937.35770307885343},
      {"FDS(1.1,5,2000)", 0.64167769941422637},
      {"FTB(0.95,3,2000)", 2.6093518359770922},
      {"FTB(0.99,2000,2000)", 1.1096824714463323},
      {"TDS(-2.5,2001)", 0.0062494064043465752},
      {"TDS(-30,2001)", 6.6468158416332135e-164},
      {"TTB(0.975,2001)", 1.9611502326224415},
      {"TTB(1E-100,2001)", -22.538024505403357},
      {"CHI(1000.5,2001)", 2.9938986555490546e-86},
      {"CHI(2101.0500000000002,2001)", 0.94137408061215522},
      {"CTB(0.95,2001)", 2106.1802434652891},
      {"CTB(1E-100,2001)", 938.02634160464549},
      {"FDS(1.1,5,2001)", 0.64167788727343533},
      {"FTB(0.95,3,2001)", 2.6093496135213301},
      {"FTB(0.99,2001,2001)", 1.1096535901695224},
      {"TDS(-2.5,10000)", 0.0062176097752918488},
      {"TDS(-30,10000)", 1.0221635237127853e-189},
      {"TTB(0.975,10000)", 1.9602012398906263},
      {"TTB(1E-100,10000)", -21.516974193914983},
      {"CHI(10500,10000)", 0.99975205263201061},
      {"CTB(0.95,10000)", 10233.748897677937},
      {"CTB(1E-100,10000)", 7284.7615761801671},
      {"FDS(1.1,5,10000)", 0.64197875289136774},
      {"FTB(0.95,3,10000)", 2.605797072290879},
      {"FTB(0.99,10000,10000)", 1.0476297370467285},
      {"TDS(-2.5,100000)", 0.0062104595962795229},
      {"TDS(-30,100000)", 3.6892684361111166e-197},
      {"TTB(0.975,100000)", 1.9599877075346097},
      {"TTB(1E-100,100000)", -21.297598389715318},
      {"CHI(105000,100000)", 1.0},
      {"CTB(0.95,100000)", 100736.73617731901},
      {"CTB(1E-100,100000)", 90784.876567094165},
      {"FDS(1.1,5,100000)", 0.64204658066806697},
      {"FTB(0.95,3,100000)", 2.604998061661993},
      {"FTB(0.99,100000,100000)", 1.0148219911763592},
      {"TDS(-2.5,10000000)", 0.0062096732682892352},
      {"TDS(-30,10000000)", 5.0073068454088998e-198},
      {"TTB(0.975,10000000)", 1.9599642217672055},
      {"TTB(1E-100,10000000)", -21.273694782848281},
      {"CHI(10500000,10000000)", 1.0},
      {"CTB(0.95,10000000)", 10007357.145899259},
      {"CTB(1E-100,10000000)", 9905163.0275244787},
      {"FDS(1.1,5,10000000)", 0.64205404376219033},
      {"FTB(0.95,3,10000000)", 2.6049101886713153},
      {"FTB(0.99,10000000,10000000)", 1.0014723945955819}};
  for (const auto& [text, value] : cases) {
    // Dividing by the expected value makes the tolerance relative, which one bound needs to serve
    // figures from 1E-200 to 1E+20. A result that underflowed to 0 gives a quotient of 0 and
    // fails. The expected value of a new case must not be 0.
    EXPECT_NEAR(EvaluateCalcExpression(session.engine(), text) / value, 1, 2e-13) << text;
  }
}

TEST_F(CalcTest, ListsOnlyWhenAsked) {
  EXPECT_EQ(session.Run("CALC;v=1/3$"), "");
  // List and NoList take effect at their place in the command, so W, set after NoList, is stored
  // but not shown. An expression without a name is listed as *Result*, and N under its own label
  // with the 4 rows of the fixture.
  const std::string listing = session.Run("CALC;List;v=1/3;1e12;N;NoList;w=2$");
  EXPECT_THAT(listing, HasSubstr("[CALC] V       =        0.3333333\n"
                                 "[CALC] *Result*=    0.1000000D+13\n"
                                 "[CALC] Sample N=        4.0000000\n"));
  EXPECT_THAT(listing, Not(HasSubstr("[CALC] W")));
  // Peek shows its results without List, and with 17 decimals.
  EXPECT_THAT(session.Run("CALC;Peek;v=1/4$"), HasSubstr("=  0.25000000000000000D+00"));
}

// The title keeps its comma, capitals and double blank, and runs up to the semicolon. It is
// printed although the command does not list, and the specification after it still runs.
TEST_F(CalcTest, ShowsItsTitleAsTyped) {
  EXPECT_EQ(session.Run("CALC;Title=My numbers, in  full;v=1$"), "\nMy numbers, in  full\n");
  EXPECT_EQ(session.Scalar("V"), 1);
}

TEST_F(CalcTest, StoresDeletesAndExports) {
  // Must exist before the commands run, because out.csv is opened by its bare name and read back
  // through this folder.
  const ScratchFolder folder;
  // M already exists as a 1 by 1 matrix, so m=k+1 stores 3 in the matrix.
  session.Run("MATRIX;m=[0]$\nCALC;m=k+1;rho=.5;gone=1;MissingValue=-3;mean=XBR(x)$");
  EXPECT_EQ(session.NamedMatrix("M")(0, 0), 3);
  // With MissingValue=-3, row 2 of X is the one left out and -999 becomes an ordinary number, so
  // the mean is (1-999+4)/3 and not (1-3+4)/3.
  EXPECT_DOUBLE_EQ(session.Scalar("MEAN"), (1 - 999 + 4) / 3.0);
  // DELETE removes GONE but leaves F_STAT in place. The export file has to be opened before
  // EXPORT=rho; with none open, the command ends in error 787, as an earlier test shows.
  session.Run("CALC;DELETE gone,f_stat$\nOPEN;EXPORT=\"out.csv\"$\nCALC;EXPORT=rho$");
  EXPECT_FALSE(session.engine().scalars().Find("GONE"));
  EXPECT_TRUE(session.engine().scalars().Find("F_STAT"));
  EXPECT_THAT(folder.Read("out.csv"), HasSubstr("RHO     ,  0.500000"));
}

// Every block of a long column is looked at, up to its last row.
TEST(IsBinaryTest, LooksAtEveryRowOfALongColumn) {
  // The odd length leaves a partial block at the end for any even block size. A column that holds
  // nothing but ones still counts as binary.
  const Vector values(100'003, 1.0);
  EXPECT_TRUE(IsBinary(values));
  for (const size_t row : {size_t{0}, size_t{40'000}, values.size() - 1}) {
    // A fresh copy for each row keeps a single value out of place, so a failure names the row that
    // was passed over.
    Vector other = values;
    other[row] = 0.5;
    EXPECT_FALSE(IsBinary(other)) << row;
  }
}

// Here sums come before comparisons: X+Y is 3, 2, missing and 4, so X+Y>2 picks rows 1 and 4. A
// division by zero counts as 0, hence X/Y=0 in row 4, and equality allows a small difference,
// hence Y=1.00000005 in row 3. X[-1] is missing in row 1, which has no row before it, and Y[K]
// looks K = 2 rows ahead, so row 1 finds the 1 of row 3.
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

// The condition is built once and keeps referring to K by its current value. After the deletion
// the test asks just that evaluation does not throw, not what it returns.
TEST_F(CalcTest, AConditionReadsScalarsAfreshAndSurvivesTheirDeletion) {
  Condition condition(session.engine(), "K<3");
  EXPECT_TRUE(condition.Holds());
  session.Run("CALC;k=3$");
  EXPECT_FALSE(condition.Holds());
  session.Run("CALC;DELETE k$");
  EXPECT_NO_THROW(condition.Holds());
}

// Within a CALC command a malformed condition is reported by its code, and the IF adds no further
// error.
TEST_F(CalcTest, RefusesMalformedConditions) {
  const std::pair<std::string, int> cases[] = {
      {"X==1", 565}, {"X[1000]>0", 565},    {"LOG(X)>0", 565},
      {"", 565},     {Nested("X", 25), 53}, {"X" + Repeated("+1", 24), 565}};
  for (const auto& [text, error] : cases) {
    EXPECT_THAT(session.Errors("CALC;IF[" + text + "]v=1$"), ElementsAre(error)) << text;
  }
  // Without a command around it, the failure reaches the caller as an exception. The line after it
  // covers the accepted side of the limits: 24 levels and 22 multiplications by 1 leave X=4, which
  // row 4 meets, while 25 levels are refused above.
  EXPECT_THROW(RowsWhere("(X>1"), CommandError);
  EXPECT_THAT(RowsWhere(Nested("X" + Repeated("*1", 22) + "=4", 24)), ElementsAre(4));
}

}  // namespace
}  // namespace rorode
