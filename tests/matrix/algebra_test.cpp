/*
 * Evaluates matrix expressions through the MATRIX command and compares the results, or the numbers
 * of the error messages, with tables. The fixture first defines a few small matrices, on which
 * nearly all the expressions draw. ExpectValues stores each result in OUT, so a table entry may go
 * on with further statements that read or change OUT. The last test checks random draws by their
 * moments and their distances instead of by fixed values.
 */
#include "matrix_session.h"

namespace rorode {
namespace {

class MatrixAlgebra : public MatrixSession {
 protected:
  MatrixAlgebra() {
    // The operands differ in kind: p is symmetric and positive definite, r is 2 by 3, v is a
    // column, and flat is singular because its middle row is the mean of the other two.
    Run("MATRIX;a=[1,2/3,4];p=[4/2,2];r=[1,2,3/4,5,6];v=[1/2];flat=[1,2,3/4,5,6/7,8,9]$\n"
        "CALC;two=2$");
  }
};

TEST_F(MatrixAlgebra, Operators) {
  // The entries fix precedence. In 2&a~a|v'v the signs &, ~ and | add, subtract and multiply, with
  // | first: v'v is 5, so the element 1 gives 2+1-5 = -2. In a'a(2,2) the index applies to the
  // product, giving 20, and not to a, whose element is 4. In ./[4,0] the reciprocal of 0 is 0.
  ExpectValues({
      {"a+p*a-1", "10,17/10,15"},
      {"2&a~a|v'v", "-2,-6/-10,-14"},
      {"a*-v", "-5/-11"},
      {"-a^2", "-7,-10/-15,-22"},
      {"a@a'", "1,6/6,16"},
      {"a'p'", "10,16/8,12"},
      {"(a+a)*1/two", "1,2/3,4"},
      {"1.5e-1*{two^2}", "0.6"},
      {"a^-1", "-2,1/1.5,-0.5"},
      {"a^0", "1,0/0,1"},
      {"p^.5*p^.5", "4,2/2,2"},
      {"r!two", "1,4,9/16,25,36"},
      {"2^v", "2/4"},
      {"[10,2]!40", "1e40,1099511627776"},
      {"[1e30,0/0,4]^1.5", "1e45,0/0,8"},
      {"([1/.5,1/-.15,-.75,.63]^.5)^2", "1,.5,-.15/.5,1,-.75/-.15,-.75,.63"},  // singular
      {"./[4,0]", "0.25,0"},
      {"1/a", "-2,1/1.5,-0.5"},
      {"[v]+<v>", "2,0/0,2.5"},
      {"v'<p>v", "2.5"},
      {"1'[a]1", "10"},
      {"a'[v]1", "7/10"},
      {"<v'v>", "0.2"},
      {"a'a(2,2)", "20"},
      {"39/40*two", "1.95"},
      {"a/4-1/two", "-0.25,0/0.25,0.5"},
  });
}

TEST_F(MatrixAlgebra, ListsAndParts) {
  // In [p/v',9] the rows give the lower blocks, and v is filled in above the 9. A negative index
  // drops a row or column, and r(2:4) counts elements along the rows. In the entry that assigns
  // parts of OUT, v first fills each column, the second row then starts with two zeros, v goes
  // down from (1,3), and element 2 becomes -2.
  ExpectValues({
      {"[1/2,-two/]", "1,2/2,-2"},
      {"[a(2,1),{1/4}]", "3,0.25"},
      {"[p/v',9]", "4,2,1/2,2,2/1,2,9"},
      {"[r/a,v]", "1,2,3/4,5,6/1,2,1/3,4,2"},
      {"1,two,3", "1/2/3"},
      {"3_two", "2,2,2"},
      {"Diag(2|5)", "5,0/0,5"},
      {"7[1,2]", "7,7"},
      {"I[2]", "1,0/0,1"},
      {"Iden(3,-2)", "0,1,0"},
      {"Evec(2,2)+Ones(2)", "1/2"},
      {"Ipdl(2,2)", "1,0,0/1,1,1/1,2,4"},
      {"Hltn(1,30)(1,30)", "0.008849557522"},  // 113 is the 30th prime
      {"Hltn(3,3)(3,*)", "0.75,0.111111111111,0.6"},
      {"Quad(2,L)", "0.585786437626905,0.853553390593274/3.414213562373095,0.146446609406726"},
      {"Blkd(v'v,a)", "5,0,0/0,1,2/0,3,4"},
      {"Mvec(r',1,6)", "1,4,2,5,3,6"},
      {"Part(flat,2,3)", "4/7"},
      {"flat(-1,2)", "5/8"},
      {"flat(2,-two)", "4,6"},
      {"v(-1)", "2"},
      {"flat(3,1:2,2)", "8,8/2,2"},
      {"r(2:4)", "2/3/4"},
      {"r;out(*,*)=v;out(2,*)=[0,0];out(1,3)=v;out(2)=-two", "1,-2,1/0,0,2"},
      {"r';out=Abnd(out,0)", "1,4,5,0,0,0,0,0/0,0,0,1,2,4,5,6"},
      {"r';out=Abnd(out,-1)", "1,4,5,0,0,0,0/0,0,0,1,2,5,6"},
  });
}

TEST_F(MatrixAlgebra, Functions) {
  // Root takes the coefficients of a polynomial in z: 1.25 solves 1 = 1.5z - 0.56z^2, as 1.875 -
  // 0.875 = 1. Esqr of a negative element and Diri of 0 both give 0, which makes that sum 2+0-1
  // and 0+0.5+0.
  ExpectValues({
      {"Mdif(-a,-p,a)", "2,-2/-4,-6"},
      {"Nvsm(a,a)", "-1,0.5/0.75,-0.25"},
      {"Iprd(a,p)*a*p", "1,0/0,1"},
      {"Mttp(v,r')", "9,12,15"},
      {"Outr(v)+Innr(a)", "11,16/16,24"},
      {"Proj([1,2/2,4])", "0.2,0.4/0.4,0.8"},
      {"Qfrm(v,a)", "27"},
      {"Qfii(v,p)+Qfim(v,p)", "0.45"},
      {"Qrow(a,p)", "20/116"},
      {"Innr(Orth(r'))", "1,0/0,1"},
      {"Mcor(p)", "1,0.707106781187/0.707106781187,1"},
      {"Msdv(p)*Vsdv(p)", "4/2"},
      {"Vsdv([1/.5,1/-.15,-.75,.63])", "1/1/0.793725393319"},  // singular: a root is -0 by rounding
      {"Mdvc(a,v)", "0.5/0.5"},
      {"Mdcr([1,5/2,5],v)", "1/0"},
      {"Root([1.5,-0.56])", "1.25,0/1.428571428571,0"},
      {"Loge(Expn([100,-200]))", "100,-200"},
      {"Esqr([4,-4])+Diri([0,2])+Sign([-3,0])", "1,0.5"},
      {"Runc(a)-Vctr(a)", "0,1,-1,0"},
      {"Vech(a)", "1/3/4"},
      {"Trce(r)+Norm([3,4])", "11"},
      {"v';out=Mvnd(out,p)", "0.022799327320"},
      {"[.5,-.2];p=[1/.4,1];out=Mvnp(out,p)", "0.34586867546", 5e-3},
  });
}

TEST_F(MatrixAlgebra, SingularityDoesNotDependOnUnitsOrOnTheDiagonal) {
  // Only the lower triangle of mixed is written, so it is 1e20 and 1 over 1 and 1e-18. Its
  // determinant is 100-1 = 99 and its inverse has -1/99 off the diagonal; a fixed threshold for
  // pivots would call it singular.
  Run("MATRIX;swap=[0,1/1,0];tiny=1e-14*p;mixed=[1e20/1,1e-18]$");
  ExpectValues({
      {"[swap]", "0,1/1,0"},
      {"G2nv(tiny)*tiny", "1,0/0,1"},
      {"Mpnv(tiny)*tiny", "1,0/0,1"},
      {"Ginv(mixed)(1,2)", "-0.010101010101"},
      {"flat*G2nv(flat)*flat", "1,2,3/4,5,6/7,8,9"},
      {"G2nv([1,2/2,4])", "1,0/0,0"},
      {"G2nv([0,2/0,0])", "0,0/0.5,0"},
      {"[Rank(tiny),Rank(flat),Rank(r),Dtrm(flat)]", "2,2,2,0"},
      // A constant, a sum in dollars and a share: the moment matrix is regular.
      {"[1,1e5,1e-6/1,3e5,2e-6/1,2e5,5e-6];out=[Rank(out'out),Rank(out)]", "3,3"},
      {"[Rank(mixed),Rank([1,0/0,1e-20])]", "2,2"},
  });
}

// Squares of elements beyond 1e154 overflow, and those below 1e-154 lose their digits; a Cholesky
// factor takes no pivot below 1e-60.
TEST_F(MatrixAlgebra, NormsAndSingularValuesOfHugeAndTinyElements) {
  // Multiplied in this order, small passes through 3 and 4 and ends at 3e-160 and 4e-160. These
  // lie below the floor for a pivot, yet Chol must still give their roots, 1.732e-80 and 2e-80.
  Run("MATRIX;huge=1e160*[3,0/0,4];small=1e-160*huge*1e-160$");
  ExpectValues({
      {"[Rank(huge),Rank(small)]", "2,2"},
      {"1e-160*Norm(huge)", "5"},
      {"1e160*Norm(small)", "5"},
      {"1e-160*Svdd(huge)", "4/3"},
      {"1e160*Svdd(small)", "4/3"},
      {"1e-160*2nrm(huge)", "4"},
      {"2cnm(small)", "1.333333333333"},
      {"1e-160*Sinv(small)", "0.333333333333,0/0,0.25"},
      {"1e80*Chol(small)", "1.732050807569,0/0,2"},
  });
}

TEST_F(MatrixAlgebra, Refusals) {
  // Each list must match in full and in order. An error inside an expression is mostly followed by
  // 569 and 583, while one from a function or an assignment often stands alone. The 500
  // parentheses check that deep nesting ends in a message. In out(2,2)=v the second element of v
  // would fall below the last row of OUT.
  ExpectRefusals({
      {"a*r'", {178}},
      {"a+v", {177}},
      {"<flat>", {438, 569, 583}},
      {"<r>", {437, 569, 583}},
      {"<0>", {444, 569, 583}},
      {"[a'a]", {440, 569, 583}},
      {"a'[v", {294, 150}},
      {"a'<va", {441, 569, 583}},
      {"a'nothing", {442, 569, 583}},
      {"r'flat", {446, 569, 583}},
      {"a^11", {718, 569, 583}},
      {"r^2", {716, 569, 583}},
      {"[-1,1]!.5", {722, 569, 583}},
      {"[10,2]!400", {723, 569, 583}},
      {"nothing", {442, 569, 583}},
      {"2*nothing+a", {442, 569, 583}},
      {"Ginv(nothing)", {163}},
      {"(nothing)^2", {442, 569, 583}},
      {"two/a", {229, 569, 583}},
      {"a/0", {444, 569, 583}},
      {"Ginv(flat)", {185}},
      {"Mcor([1,2/2,1])", {186}},
      {"Vsdv([1e30,0/0,-1e15])", {186}},
      {"Ginv(r)", {171}},
      {"Ginv(a-p)", {163}},
      {"Ginv(<flat>)", {438, 569, 163}},
      {"Msum(a)", {175}},
      {"Rows(a)", {154}},
      {"Expn(1000)", {601}},
      {"Kron(Iden(20),Iden(20))", {193}},
      {"Init(1e300,1e300,0)", {193}},
      {"Iden(0)", {165}},
      {"Quad(11,H)", {584}},
      {"Mvec(r,2,4)", {295}},
      {"Part(a,1,3,1,1)", {162}},
      {"[1,2,3/4]", {227}},
      {"[1,2/3]", {228}},
      {"[a,flat]", {170}},
      {"a(3,1)", {67}},
      {"a(*,3)", {601}},
      {std::string(500, '(') + "a" + std::string(500, ')'), {229}},
      {"out(0,1)=v", {601}},
      {"out(2,2)=v", {601}},
      {"out(*,3)=v", {409}},
      {"out(3,1)=1", {67, 123}},
      {"varb=a", {68}},
      {"s=a", {124}},
      {"C(4)=1", {152}},
      {"[else];out=1", {582}},
  });
}

TEST_F(MatrixAlgebra, DrawsHaveTheirDistribution) {
  // A mean of 20000 squared normal draws has a standard error of 0.01, so 0.04 allows four of
  // them. The second entry draws around v with standard deviations of 1e-6, far inside its
  // tolerance.
  ExpectValues({{"Rndm(20000,2);out=1/20000*out'out", "1,0/0,1", 0.04},
                {"Rndm(v,[1e-12/0,1e-12])", "1/2", 1e-4}});
  // Qrow turns the centred draws into squared distances in the metric of the inverse of p. Draws
  // kept inside the 95 per cent region stay below 5.991465, which is -2 ln 0.05, the chi-squared
  // point for 2 degrees of freedom.
  Run("MATRIX;out=Whci(v,p,2000,.05);out=out-Ones(2000)*v';out=Qrow(out,<p>)$");
  const double farthest = std::ranges::max(NamedMatrix("OUT").column(0));
  EXPECT_LE(farthest, 5.991465);
  // About ten of 2000 draws should fall between 5.8 and the limit, so a farthest one below 5.8
  // would mean that the region is too small.
  EXPECT_GT(farthest, 5.8);
  // The 2000 draws over WHCI_MS must be close to the share of draws that the region holds.
  EXPECT_NEAR(2000 / Scalar("WHCI_MS"), 0.95, 0.02);
}

}  // namespace
}  // namespace rorode
