// The figures are from R 4.2: cov.wt, lm, cor, svd, kappa, ave and quantreg's rq.
#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/list_tables.h"
#include "common/run_control.h"
#include "matrix_session.h"

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pointwise;

// Nine observations small enough to check by hand. The namelists overlap on purpose: X is the
// second member of XS but the first of V and H, which matters when a transform writes to one list
// while reading another.
class MatrixData : public MatrixSession {
 protected:
  MatrixData() {
    SetVariable("X", {1, 4, 2, 8, 5, 7, 3, 9, 6});
    SetVariable("Y", {2, 3, 1, 9, 4, 9, 5, 8, 4});
    SetVariable("W", {1, 2, 1, 3, 2, 1, 1, 2, 4});
    // G serves both as a group code and as a group size. As a code, 3.0004 counts as 3. As sizes
    // read from the first row of each group, the rows give 3, 1, 1, 1, 2 and 2, which is 10 and
    // exceeds the 9 observations.
    SetVariable("G", {3, 3, 3.0004, 1, 1, 1, 2, 2, 2});
    SetVariable("ID", {1, 1, 1, 2, 2, 2, 3, 3, 3});
    SetVariable("T", Vector(9, 3));
    // The value -999 marks a missing observation; five values of HOLE are present.
    SetVariable("HOLE", {-999, -999, -999, 1, 2, 3, 4, -999, 8});
    engine().namelists().Set("XS", {VariableId::One, Id("X")});
    engine().namelists().Set("V", {Id("X"), Id("Y")});
    engine().namelists().Set("H", {Id("X"), Id("HOLE")});
  }

  VariableId Id(std::string_view name) { return *engine().data().Find(name); }
};

TEST_F(MatrixData, MomentsAndRegressions) {
  Vector z = {1, 4, 2, 8, 5, 7, 3, 9, 6};
  for (double& value : z) value = 0.1 * value + 0.3;
  SetVariable("Z", z);  // of X, but for rounding
  // Z is a linear function of X, so one, x and z are collinear up to rounding and Cnum must report
  // 1e30 instead of a huge accidental ratio. Prpn(w)*9 gives the counts of the values 1 to 4 in W,
  // which are 4, 3, 1 and 1.
  ExpectValues({
      {"Xvcm(v,w)", "5.5955882353,5.5294117647/5.5294117647,7.4705882353"},
      {"Xdot(v,one)", "45/45"},
      {"Xpxi(xs,w)*xs'[w]y", "-0.34428383706/0.98817345598"},
      {"Xlsq(xs,y,w)", "-0.34428383706/0.98817345598"},
      {"Xlsq(one,x,y)", "0.25/0.95"},
      {"Xcpi(xs)*Xcpm(xs)", "1,0/0,1"},
      {"Rcpm(xs,y)", "17.85"},
      {"Bhhh(xs,y,w,x)", "41,253,602/253,1703,4388/602,4388,15690"},
      {"Nwst(xs,w,0)*Bhhi(xs,w)", "1,0/0,1"},
      {"Xtau(v)", "1,0.62882814552/0.62882814552,1"},
      {"Ladb(xs,y);out=sumabsdv", "11"},
      {"[Cnum(xs),2cnm(xs),2nrm(xs),svd_rank]", "4.1159411449,12.572205056,17.092444086,2"},
      {"Cnum(one,x,z)", "1e30"},
      {"Svdx(xs)(3:4,1:2)", "17.092444086,0/0,1.3595422609"},
      {"1e-9*Copy(xs);out=Svdd(out);out=svd_rank", "2"},
      {"Prpn(w)*9", "4/3/1/1"},
      {"Copy(v);out=out'y", "282/297"},
  });
}

TEST_F(MatrixData, MissingValuesAndSmallWeights) {
  // Without skip_missing the function Mean refuses a missing value, whereas the product h'h leaves
  // out the rows concerned and warns. Its first element is 64+25+49+9+36 = 183.
  ExpectRefusals({{"Mean(h)", {577}}});
  EXPECT_THAT(output(), HasSubstr("Observation       1, variable HOLE     is missing."));
  ExpectValues({{"h'h", "183,99/99,94"}});
  EXPECT_THAT(output(), HasSubstr("Warning: missing values skipped reduced number of rows.\n"));
  EXPECT_THAT(output(), testing::Not(HasSubstr("Warning    0")));

  engine().run().skip_missing = true;
  // Equal weights must cancel however small their sum: five of 0.01 still give the plain means
  // 29/5 = 5.8 and 18/5 = 3.6.
  SetVariable("W", Vector(9, 0.01));
  ExpectValues({{"Mean(h,w)", "5.8/3.6"}, {"Xcpm(hole)", "18.8"}, {"Copy(hole)", "1/2/3/4/8"}});
}

TEST_F(MatrixData, GroupsAndPanels) {
  SetVariable("TENTHS", Vector(9, 0.4));  // a size that rounds to 0
  // Xtxp without group sizes is refused here because no panel has been set up yet; the same
  // function is used after the panel variables are set below.
  ExpectRefusals({{"Xtxp(v)", {451}},
                  {"v'[-,4]v", {451, 441, 569, 583}},
                  {"Grps(x,y,g)", {508}},
                  {"Gsum(x,g)", {510}}});
  const std::pair<std::string, std::string> bad_sizes[] = {
      {"v'[-,g]v", "Sum of variable group sizes is > sample size"},
      {"v'[-,tenths]v", "counter <=0:     0. Row=     1, group=     1"}};
  for (const auto& [statement, complaint] : bad_sizes) {
    ExpectRefusals({{statement, {451, 441, 569, 583}}});
    EXPECT_THAT(output(), HasSubstr(complaint)) << statement;
  }
  engine().table<PanelSetup>().variables = {Id("ID"), Id("T")};
  // Groups come in order of first appearance, 3, 1, 2, and the group whose HOLE is entirely
  // missing keeps a row of zeros. The products with - and + split the one with 1 into parts within
  // and between groups: 27.333 + 32.667 = 60.
  ExpectValues({
      {"Grps(hole,g)", "0,0,0,0,0/3,2,1,3,1/2,6,2.828427124746,8,4"},
      {"Gmin(x,hole,g)", "1,1e10/5,1/3,4"},
      {"Gsum(v,hole,g)", "0,0/39,44/60,52"},
      {"Gmmw(v,w,g)", "3827,3568/3568,3386"},
      {"v'[w,3]v", "3827,3568/3568,3386"},
      {"v'[1]v", "60,57/57,72"},
      {"v'[-,t]v", "27.333333333,19.333333333/19.333333333,27.333333333"},
      {"v'[+,3]v", "32.666666667,37.666666667/37.666666667,44.666666667"},
      {"Xtxp(v,v,w)", "12.777777778,-6.3333333333/-6.3333333333,8.1111111111"},
      {"Xtxp(v|1,2)", "64.142857143,56.857142857/56.857142857,65.857142857", 1e-8},
  });
}

TEST_F(MatrixData, TransformsRewriteVariables) {
  // The first transform multiplies both columns by W and the second swaps them, so X ends as the
  // old Y times W: 2*1, 3*2, 1*1 and so on.
  Run("MATRIX;v=Xmlt(w);v=Xmlt([0,1/1,0])$");
  EXPECT_THAT(Variable("X"), ElementsAre(2, 6, 1, 27, 8, 9, 5, 16, 16));
  // The first result column, the constant, goes to X, while the second needs the old X for Y. The
  // whole right side must therefore be computed before V is written.
  Run("MATRIX;v=Indx(xs,[1,0/0,-1])$");
  EXPECT_THAT(Variable("Y"), ElementsAre(-2, -6, -1, -27, -8, -9, -5, -16, -16));
  ExpectRefusals({{"v=Xstd", {197}},
                  {"xs=Xdev", {168}},
                  {"Xdev", {156}},
                  {"v=Ginv(out)", {155}},
                  {"v=Pcom(varb)", {68}}});
  // X has held the constant since Indx, and the refused statements must not have touched it.
  EXPECT_EQ(Variable("X"), Vector(9, 1));
  // Each observation takes the row of the table that its ID names. The table has two rows, so
  // observations with ID 3 become missing.
  Run("MATRIX;table=[1,2/3,4];table=Cset(v,id)$");
  EXPECT_THAT(Variable("Y"), ElementsAre(2, 2, 2, 4, 4, 4, -999, -999, -999));
}

TEST_F(MatrixData, TransformsLeaveMissingValuesMissing) {
  engine().run().skip_missing = true;
  Run("MATRIX;h=Xdev$");
  EXPECT_THAT(Variable("HOLE"), Pointwise(DoubleNear(1e-12), Vector{-999, -999, -999, -2.6, -1.6,
                                                                    -.6, .4, -999, 4.4}));
  // The roots are taken from the deviations before Pcom overwrites H with its components, whose
  // moments must then equal them.
  Run("MATRIX;roots=Root(Xdot(h));h=Pcom(pc)$");
  ExpectValues({{"Xdot(h)-[roots]", "0,0/0,0"}, {"pc(3,-3)-roots'", "0,0"}});
  Run("MATRIX;h=Xorn$");
  ExpectValues({{"Xvcm(h)", "1,0/0,1"}});
  // X had a value in this row, but HOLE did not, and the transforms treat the row as a whole.
  EXPECT_EQ(Variable("X")[7], -999);
}

TEST_F(MatrixData, ListedCorrelationsAreLabelled) {
  // The correlation is 57 / sqrt(60*72) = 0.86723.
  EXPECT_THAT(Run("MATRIX;List;Xcor(v)$"), HasSubstr("       Y| 0.86723  1.00000"));
  // All the digits instead, and nothing more.
  EXPECT_THAT(Run("MATRIX;List;Peek;Xcor(v)$"),
              testing::AllOf(HasSubstr("internal digits"), testing::Not(HasSubstr("|"))));
}

}  // namespace
}  // namespace rorode
