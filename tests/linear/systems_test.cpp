// SURE, TSCS and HREG beyond the command files under cases/. Figures are those of R's systemfit,
// sandwich and nlme.
#include <cmath>

#include "numerics/linear_algebra.h"
#include "support/regression_session.h"

namespace rorode {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Each test appends options to one of the two command stems. Estimates() and StandardErrors() are
// compared after each run, so a result needed later is copied before the next command.
class Systems : public testing::Test, public RegressionSession {
 protected:
  using RegressionSession::Run;
  Vector Elements(std::string_view matrix) { return ToVector(NamedMatrix(matrix).elements()); }
  // The stem ends in a semicolon so that options can follow directly. The coefficients are
  // numbered through both equations: b(1) to b(3) belong to y and b(4) to b(6) to w, so x1 is b(2)
  // in the first and b(6) in the second.
  const std::string sure_ = "SURE;Lhs=y,w;Eq1=one,x1,x2;Eq2=one,z1,x1;";
  const std::string tscs_ = "TSCS;Lhs=y;Rhs=one,x1;";
};

TEST_F(Systems, RestrictionsAcrossEquations) {
  // The restriction equates the two coefficients of x1, hence 1.19800555 both second and sixth.
  Run(sure_ + "Maxit=1;CLS:b(2)-b(6)=0$");
  EXPECT_THAT(Estimates(),
              Near({1.26282912, 1.19800555, -0.278841577, 3.10285018, -1.09393971, 1.19800555}));
  EXPECT_NEAR(StandardErrors()[5], 0.324734009, 1e-8);
  // The name y_x1 picks the coefficient of x1 in the equation of y, which is the second estimate.
  Run("CALC;slope=y_x1$");
  EXPECT_EQ(Scalar("SLOPE"), Estimates()[1]);
}

TEST_F(Systems, ParametersOnTheRightOfARestrictionMove) {
  // Each pair is one restriction; the first run leaves a B whose elements differ from the fit's.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"b(2)=b(6)", "b(2)-b(6)=0"},
      {"b(3)=2*b(5)+1", "b(3)-2*b(5)=1"},
      {"-b(2)=-b(6)-0.5,b(1)=b(4)", "b(6)-b(2)=-0.5,b(1)-b(4)=0"},
  };
  // The form with its parameters already on the left sets the expected estimates. If b(6) on the
  // right were read as a number from the stored B, b(2) would be held to that number and the two
  // runs would differ.
  for (const auto& [right, left] : cases) {
    Run(sure_ + "Maxit=1;CLS:" + std::string(left) + "$");
    const Vector expected = Estimates();
    Run(sure_ + "Maxit=1;CLS:" + std::string(right) + "$");
    EXPECT_THAT(Estimates(), Near(expected, 1e-12)) << right;
  }
}

TEST_F(Systems, IterationLimits) {
  Run(sure_ + "Maxit=99$");
  EXPECT_THAT(StandardErrors(),
              Near({0.229869357, 0.335276818, 0.189019374, 0.473075393, 0.711093163, 0.706799748}));
  const Vector least_squares = Estimates();
  // A diagonal Sigma gives generalized least squares no link between the equations, and the
  // variance of each cancels, so the result is least squares equation by equation. The run with
  // Maxit=99 is expected to give the same estimates.
  Run("MATRIX;v=[2,0/0,5]$ \n" + sure_ + "Maxit=1;Sigma=v$");
  EXPECT_THAT(Estimates(), Near(least_squares));
  EXPECT_EQ(Scalar("EXITCODE"), 0);
  // With no iteration allowed the exit code is 1, not the 0 of the run before.
  Run(sure_ + "Maxit=0$");
  EXPECT_EQ(Scalar("EXITCODE"), 1);
}

TEST_F(Systems, OneAutocorrelatedEquationIsPraisWinsten) {
  // CALC keeps rho under another name so that the second regression can take it as a given value.
  Run("REGRESS;Lhs=w;Rhs=one,x1$ \n CALC;r=rho$ \n REGRESS;Lhs=w;Rhs=one,x1;Rho=r$");
  const Vector expected = Estimates();
  Run("SURE;Lhs=w;Eq1=one,x1;AR1$");
  EXPECT_THAT(Estimates(), Near(expected));
}

// Weights of 2 that are left as they are count each row twice.
TEST_F(Systems, WeightsLeftAsGivenCountAsObservations) {
  // Doubling every row doubles the sums and the count alike. The residual covariance and the trace
  // therefore stay, the log likelihood doubles, and the standard errors shrink by the square root
  // of 2, so that 0.3 would become 0.212.
  Run("CREATE;two=2$");
  for (const std::string& system :
       {sure_ + "Maxit=1",
        std::string("3SLS;Lhs=y,x2;Eq1=one,x1,x2;Eq2=one,y,z1;Inst=one,x1,z1,z2;Maxit=1"),
        std::string("SURE;Lhs=y,w;Rhs=one,x1;Labels=a,b,c;Pattern=a,b,c,b")}) {
    Run(system + "$");
    const Vector b = Estimates(), errors = StandardErrors();
    const double logl = Scalar("LOGL"), trace = Scalar("TRACEOFS");
    Run(system + ";Wts=two,N$");
    EXPECT_THAT(Estimates(), Near(b, 1e-12)) << system;
    EXPECT_THAT(StandardErrors(), Near(errors / std::sqrt(2.0), 1e-12)) << system;
    EXPECT_NEAR(Scalar("LOGL"), 2 * logl, 1e-9) << system;
    EXPECT_NEAR(Scalar("TRACEOFS"), trace, 1e-12) << system;
  }
}

TEST_F(Systems, AutocorrelationAcrossAGapIsAWarning) {
  EXPECT_THAT(Run(sure_ + "AR1$"), Not(HasSubstr("1170")));
  // Row 30 lies inside the sample, so leaving it out breaks the series. The last run shows that
  // the same broken sample passes without a warning when no autocorrelation is asked for.
  Run("REJECT;_Obsno=30$");
  EXPECT_THAT(Run(sure_ + "AR1$"), HasSubstr("Warning 1170: The sample of Y has 1 gap"));
  EXPECT_THAT(Run(sure_ + "Maxit=1$"), Not(HasSubstr("1170")));
}

// Leaving out a group is no gap; leaving out periods is, whatever the counts.
TEST_F(Systems, GroupsThatLostPeriodsAreWarnedOf) {
  // With 20 periods to a group, rows 21 to 40 are exactly the second group, and the two that
  // remain are whole.
  Run("REJECT;_Obsno>20&_Obsno<=40$");
  EXPECT_THAT(Run(tscs_ + "Pds=20$"), Not(HasSubstr("1170")));
  // Rows 5, 25 and 45 are the fifth period of each group. Equal groups of 19 remain, so the counts
  // alone cannot show that periods are missing.
  Run("SAMPLE;ALL$ \n REJECT;_Obsno=5|_Obsno=25|_Obsno=45$");
  EXPECT_THAT(Run(tscs_ + "Pds=19$"), HasSubstr("Warning 1170: The sample of Y has 1 gap"));
  EXPECT_THAT(Run("SURE;Lhs=y;Rhs=one,x1;Pds=19$"), HasSubstr("Warning 1170"));
}

TEST_F(Systems, PatternGivesRestrictedMaximumLikelihood) {
  // The six entries of the pattern are the coefficients of y and then of w. Slope stands in both
  // equations, whatever its case, and the 0 fixes the last coefficient, which leaves four
  // estimates.
  Run("SURE;Lhs=y,w;Rhs=one,x1,z1;Labels=a,Slope,c,d;Pattern=a,slope,c,d,SLOPE,0;Tlg=1e-18$");
  EXPECT_THAT(Estimates(), Near({1.28010507, 1.33212984, -0.493613806, 3.01705892}, 1e-7));
  EXPECT_THAT(StandardErrors(), Near({0.218594919, 0.323200261, 0.310684834, 0.521088493}, 1e-7));
  EXPECT_NEAR(Scalar("LOGL"), -282.097518, 1e-6);
  // Row 2, column 1, counted from 0, is z1 in the equation of w, the coefficient that the pattern
  // fixes at 0.
  EXPECT_EQ(NamedMatrix("B_SUR_ML")(2, 1), 0);
}

TEST_F(Systems, AnEquationForEachGroup) {
  // Sixty rows in groups of 20 make three equations of two coefficients, hence six elements in
  // B_SURE and two in B_POOL.
  Run("SURE;Lhs=y;Rhs=one,x1;Pds=20;Pool;OLS;Robust$");
  EXPECT_THAT(Elements("B_SURE"),
              Near({-0.0500082226, 1.994251, 1.77306481, 1.25086888, 1.42264095, 1.32416208}));
  EXPECT_NEAR(StandardErrors()[3], 0.528139697, 1e-8);
  EXPECT_THAT(Elements("B_POOL"), Near({1.28686708, 1.54492846}));
}

TEST_F(Systems, PanelCorrectedErrorsForFewGroupsAndForMany) {
  Run(tscs_ + "Pds=20;PCSE$");
  EXPECT_THAT(StandardErrors(), Near({0.182307353, 0.32279345}));
  // Five periods to a group make 12 groups, and a 12 by 12 covariance from 5 periods has rank 5 at
  // most. It has no inverse, yet standard errors are still expected.
  EXPECT_THAT(Run(tscs_ + "Pds=5$"), HasSubstr("cannot be inverted"));
  EXPECT_THAT(StandardErrors(), Near({0.138774894, 0.244242428}));
}

TEST_F(Systems, TscsModels) {
  EXPECT_THAT(Run(tscs_ + "Pds=20;Model=S0,R0$"), Not(HasSubstr("(S1)")));
  EXPECT_THAT(StandardErrors(), Near({0.225101547, 0.328511832}));
  EXPECT_THAT(Run(tscs_ + "Pds=20;MLE$"), HasSubstr("-115.67225"));
  EXPECT_THAT(Estimates(), Near({1.34792004, 1.60438261}, 1e-5));
  EXPECT_THAT(StandardErrors(), Near({0.163279872, 0.286432521}, 1e-5));
  // Group=1,3 lets groups 1 and 3 be correlated and no others: element (0, 1) of SIGMA is exactly
  // 0 and (0, 2) is not. R2 gives each group its own autocorrelation.
  Run(tscs_ + "Pds=20;Model=S0,R2;Group=1,3$");
  EXPECT_THAT(Elements("TSCS_RHO"), Near({0.132895711, 0.652627335, 0.16677222}));
  EXPECT_THAT(Estimates(), Near({0.954748896, 1.18831273}));
  EXPECT_EQ(NamedMatrix("SIGMA")(0, 1), 0);
  EXPECT_NE(NamedMatrix("SIGMA")(0, 2), 0);
}

// Of three groups, ;Group=1,3 leaves one covariance to estimate and to test.
TEST_F(Systems, TscsCountsOnlyTheCorrelationsItEstimates) {
  const std::string output = Squeezed(Run(tscs_ + "Pds=20;MLE;Group=1,3$"));
  const std::string test = "Test statistics against the correlation |\n| Deg.Fr. = ";
  EXPECT_THAT(output, HasSubstr(test + "1 C*(.95) = 3.84 C*(.99) = 6.63 |"));
  // The 6 counts two coefficients, three variances and one covariance. Without ;Group three groups
  // have 3*2/2 = 3 covariances, the degrees of freedom in the last check.
  EXPECT_THAT(output, testing::ContainsRegex("S2 \\| -[0-9.]+ 6 \\|"));
  EXPECT_THAT(Squeezed(Run(tscs_ + "Pds=20;MLE$")), HasSubstr(test + "3 C*(.95) = 7.81"));
}

// At the estimates under homoscedasticity the statistic is Breusch and Pagan's.
TEST_F(Systems, HregTestsItsStartValues) {
  // Under homoscedasticity the variance equation has the log of the mean squared residual as its
  // constant and zero slopes. Start hands over just these values, and Maxit=0 keeps the fit from
  // leaving them before the test is computed.
  Run("REGRESS;Lhs=y;Rhs=one,x1,x2$ \n CALC;g=Log(sumsqdev/60)$");
  EXPECT_THAT(Errors("HREG;Lhs=y;Rhs=one,x1,x2;Rh2=x1,x2;Start=b,g,0,0;Maxit=0$"),
              ElementsAre(136));
  EXPECT_NEAR(Scalar("LMSTAT"), 4.14668, 1e-5);
  EXPECT_EQ(Scalar("EXITCODE"), 1);
}

TEST_F(Systems, Refusals) {
  const std::string pattern = "SURE;Lhs=y,w;Rhs=one,x1;Labels=a,b";
  // Several cases differ in one detail. The pattern needs four entries, two for each equation: 3*0
  // after a,b makes five, and 2*0 makes four but leaves the second equation empty. Of the panel
  // cases, 7 does not divide 60 rows, Pds=60 leaves a single group, and Group=4 names a fourth
  // group of three.
  const std::pair<std::string, int> cases[] = {
      {"SURE;Lhs=y,w;Eq1=one,x1", 1121},
      {"SURE;Lhs=d,notd;Eq1=one,x1;Eq2=one,x1", 213},
      {"SURE;Lhs=y,w;Eq1=one,d,notd;Eq2=one", 131},
      {"3SLS;Lhs=y,w;Eq1=one,w;Eq2=one;Inst=one,d,notd", 200},
      {"3SLS;Lhs=y,w;Eq1=one,w;Eq2=one;Inst=one,z1;AR1", 418},
      {pattern, 63},
      {pattern + ",a;Pattern=a,b,a,b", 490},
      {pattern + ";Pattern=a,b,a,e", 491},
      {pattern + ";Pattern=a,b,3*0", 492},
      {pattern + ";Pattern=a,0,b,0", 493},
      {pattern + ";Pattern=a,b,2*0", 494},
      {pattern + ",c;Pattern=a,b,a,b", 495},
      {"SURE;Lhs=y;Rhs=one,x1;Pds=7", 452},
      {tscs_ + "Pds=7", 350},
      {tscs_ + "Pds=60", 70},
      {tscs_ + "Pds=20;Group=4", 673},
      {"HREG;Lhs=y;Rhs=one,x1;Rh2=one", 98},
      {"HREG;Lhs=y;Rhs=one;Rh2=x1;Start=0,0,50", 410},
  };
  for (const auto& [command, number] : cases) {
    EXPECT_THAT(Errors(command + "$"), ElementsAre(number)) << command;
    // A refusal must be distinguishable from a fit that stopped at its iteration limit, which sets
    // 1.
    EXPECT_GT(Scalar("EXITCODE"), 1) << command;
  }
}

}  // namespace
}  // namespace rorode
