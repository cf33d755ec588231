// The forms of REGRESS and 2SLS that the command files under cases/ do not reach. Figures are R's.
#include <gmock/gmock.h>

#include <cmath>
#include <sstream>

#include "common/matrix_table.h"
#include "common/run_control.h"
#include "estimation/held_equation.h"
#include "numerics/linear_algebra.h"
#include "support/regression_session.h"

namespace rorode {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::Pointwise;

class Regress : public testing::Test, public RegressionSession {
 protected:
  using RegressionSession::Run;
  std::string Output(const std::string& options) {
    return Squeezed(Run("REGRESS;Lhs=y;Rhs=one,x1,x2;" + options + "$"));
  }
};

TEST_F(Regress, SpecificationTestsAgreeWithR) {
  EXPECT_THAT(Output("BPT"), HasSubstr("B-P test Chi squared [ 2] = 4.14668"));
  EXPECT_THAT(Output("BPT=one,z1"), HasSubstr("B-P test Chi squared [ 1] = 0.63749"));
  EXPECT_THAT(Output("BPT;Hfe=one,z1"), HasSubstr("B-P test Chi squared [ 1] = 0.63749"));
  EXPECT_THAT(Output("Het"), HasSubstr("Br./Pagan LM Chi-sq [ 2] (prob) = 4.15"));
  EXPECT_THAT(Output("RESET"), HasSubstr("RESET test Chi squared [ 3] = 0.63190"));
  EXPECT_THAT(Output("Inst=z1"), testing::ContainsRegex("Z1 -0.9352 0.2857 .* 4.464"));
  EXPECT_THAT(Squeezed(Run("SAMPLE;2-60$ \n REGRESS;Lhs=w;Rhs=one,t,w[-1];PPT;Pds=3$")),
              HasSubstr("Z(tau) = -1.92"));
}

// The row of critical values follows the size of the sample, and each row is Fuller's.
TEST(PhillipsPerron, CriticalValuesFollowTheSampleSize) {
  Session session;
  Vector walk;
  for (double t = 1, level = 0; t <= 260; ++t) walk.push_back(level += std::sin(3.1 * t * t));
  session.SetVariable("W", std::move(walk));
  const struct {
    int last_row;  // The sample is 2 to this row, so it has one observation fewer.
    std::string_view trend_row;
  } cases[] = {
      {39, "-4.38 -3.60 -3.24|-22.50 -17.90 -15.60"},
      {40, "-4.15 -3.50 -3.18|-25.70 -19.80 -16.80"},
      {251, "-3.99 -3.43 -3.13|-28.40 -21.30 -18.00"},
  };
  for (const auto& [last_row, trend_row] : cases) {
    const std::string output = Squeezed(session.Run("SAMPLE;2-" + std::to_string(last_row) +
                                                    "$ \n REGRESS;Lhs=w;Rhs=one,w[-1];PPT;Pds=2$"));
    EXPECT_THAT(output, HasSubstr("4. y(t)=a+ry(t-1)+dt+u(t) " + std::string(trend_row)))
        << last_row;
  }

  // Without lags the statistics are Dickey and Fuller's: n r and the t ratio of r.
  const std::string output = Squeezed(session.Run("REGRESS;Lhs=w;Rhs=one,w[-1];PPT$"));
  const double r = session.Estimates()[1] - 1;
  const auto statistic = [&](std::string_view name) {
    const size_t at = output.find(name);
    return at == output.npos ? NAN : std::stod(output.substr(at + name.size()));
  };
  EXPECT_NEAR(statistic("Z(tau) = "), r / session.StandardErrors()[1], 1e-4);
  EXPECT_NEAR(statistic("Z(rho) = "), 250 * r, 1e-4);
}

TEST_F(Regress, ComparesWithThePreviousModelOnlyWhenNested) {
  Output("Quietly");
  EXPECT_THAT(Output("Test:(Previous)"), Not(HasSubstr("Test v prev.")));
  const std::string larger = "REGRESS;Lhs=y;Rhs=one,x1,x2,z1;Test:(Previous)$";
  EXPECT_THAT(Squeezed(Run(larger)), HasSubstr("Test v prev. F[ 1, 56] = 4.46"));
  EXPECT_THAT(Output("Het;Test:(Previous)"), HasSubstr("Test v prev. F[ 1, 56] (prob) = 4.5"));
  EXPECT_THAT(Run("SAMPLE;1-50$ \n" + larger), Not(HasSubstr("Test v prev.")));

  Run("PROBIT;Lhs=d;Rhs=one,x1$");
  const double restricted = Scalar("LOGL");
  const std::string output = Run("PROBIT;Lhs=d;Rhs=one,x1,x2,z1;Test:(Previous)$");
  const size_t line = output.find("Chi2 vs prev[  2]");
  ASSERT_NE(line, output.npos);
  EXPECT_NEAR(std::stod(output.substr(output.find(')', line) + 1)),
              2 * (Scalar("LOGL") - restricted), 1e-5);
}

TEST_F(Regress, TestLeavesTheUnrestrictedResults) {
  const std::string output = Output("Test:x1=1,x2=0");
  EXPECT_THAT(output, HasSubstr("Restrictions F[ 2, 57] = 0.86293"));
  EXPECT_THAT(output, Not(HasSubstr("Restricted least")));
  EXPECT_THAT(StandardErrors(), Near({0.229869357170, 0.335276818001, 0.189019373572}));
  EXPECT_EQ(Scalar("DEGFRDM"), 57);
}

TEST_F(Regress, RestrictionsIdentifyCollinearRegressors) {
  Run("REGRESS;Lhs=y;Rhs=one,x1,d$");
  const Vector b = Estimates();
  const Vector errors = StandardErrors();
  Run("REGRESS;Lhs=y;Rhs=one,x1,d,notd;CLS:d+notd=0$");
  EXPECT_THAT(Estimates(), Near({b[0] + b[2] / 2, b[1], b[2] / 2, -b[2] / 2}));
  EXPECT_NEAR(StandardErrors()[3], errors[2] / 2, 1e-10);
  EXPECT_EQ(Scalar("DEGFRDM"), 57);
}

TEST_F(Regress, InequalitiesBindOnlyWhereTheyMust) {
  EXPECT_THAT(Output("CLS:x1>=1.8,x2<=0"), HasSubstr("Model test F[ 1, 57]"));
  EXPECT_THAT(Estimates(), Near({1.228552823555, 1.8, -0.144540189092}));
  EXPECT_THAT(Output("CLS:x1>=0;Nbt=400"), Not(HasSubstr("with restrictions imposed")));
  EXPECT_THAT(Estimates(), Near({1.249975995305, 1.349046764773, -0.148428887291}));
  const Vector bootstrap = StandardErrors();
  Output("Het");
  EXPECT_THAT(bootstrap, Near(StandardErrors(), 0.04));
}

TEST_F(Regress, CochraneOrcuttDropsTheFirstObservation) {
  EXPECT_THAT(Output("Rho=.4;Alg=Cochrane"), Not(HasSubstr("Iter=")));
  EXPECT_THAT(Estimates(), Near({1.310592107412, 1.263190227150, -0.159111270857}));
  EXPECT_THAT(StandardErrors(), Near({0.317975738346, 0.261704223949, 0.142729531115}));
  EXPECT_EQ(Scalar("DEGFRDM"), 56);
  EXPECT_EQ(Scalar("EXITCODE"), 0);
}

// Weights of 2 that are left as given count each row twice, in GLS as in least squares.
TEST_F(Regress, Ar1CountsWeightsLeftAsGiven) {
  Run("CREATE;two=2$");
  for (const char* method : {"", ";Alg=Cochrane"}) {
    Output(std::string("AR1") + method);
    const Vector b = Estimates(), errors = StandardErrors();
    const double degrees = Scalar("DEGFRDM");
    Output(std::string("AR1;Wts=two,N") + method);
    EXPECT_THAT(Estimates(), Near(b, 1e-12)) << method;
    EXPECT_THAT(StandardErrors(), Near(std::sqrt(degrees / (2 * degrees + 3)) * errors, 1e-12))
        << method;
    EXPECT_EQ(Scalar("DEGFRDM"), 2 * degrees + 3) << method;
  }
}

TEST_F(Regress, GridSearchEndsNearTheIteratedRho) {
  Output("AR1");
  const double iterated = Scalar("RHO");
  EXPECT_THAT(Output("AR1;Alg=Grid(-.9,.9,.1)"), HasSubstr("Iter= 19"));
  EXPECT_NEAR(Scalar("RHO"), iterated, 0.06);
}

TEST_F(Regress, NestedEffectsAgreeWithLmer) {
  EXPECT_THAT(Output("Cluster=3;Stratum=12;MLE"), HasSubstr("Number of Strata in Sample: 5"));
  EXPECT_THAT(Estimates(), Near({1.253674217264, 1.299973166884, -0.179935464113}, 1e-5));
  EXPECT_THAT(StandardErrors(), Near({0.554770495211, 0.225472045659, 0.124456222279}, 1e-5));
  EXPECT_THAT((Vector{Scalar("SSQRD"), Scalar("S2V"), Scalar("S2U"), Scalar("LOGL")}),
              Near({1.084665230871, 0.618163635122, 1.293194281183, -102.136334046}, 1e-5));
}

TEST_F(Regress, JackknifeEqualsLeavingEachObservationOut) {
  Run("2SLS;Lhs=y;Rhs=one,x1,x2;Inst=one,x1,z1,z2;JIVE$");
  EXPECT_THAT(Estimates(), Near({1.279378695504, 1.331419076980, -0.798151833511}));
  EXPECT_THAT(StandardErrors(), Near({0.242195000517, 0.361591563987, 0.285400222647}));

  // The test of a sum needs the covariance of an endogenous and an exogenous coefficient.
  const auto test_of_sum = [&](const std::string& form) {
    const std::string output =
        Run("2SLS;Lhs=y;Rhs=one,x1,x2;Inst=one,x1,z1,z2;Test:x1+x2=0;" + form + "$");
    return output.substr(output.rfind("Chi squared["));
  };
  EXPECT_EQ(test_of_sum("IJIVE"), test_of_sum("JIVE"));
}

TEST_F(Regress, ExactlyIdentifiedLimlIsTwoStageLeastSquares) {
  Run("2SLS;Lhs=y;Rhs=x2,one,x1;Inst=one,x1,z1$");
  const Vector two_stage = Concatenate(Estimates(), StandardErrors());
  Run("LIML;Lhs=y,x2;Rhs=one,x1;Inst=z1$");
  EXPECT_THAT(Concatenate(Estimates(), StandardErrors()), Near(two_stage));
}

// LIML has its own covariance and no disturbance model: what it sets aside, it says.
TEST_F(Regress, LimlWarnsOfTheFormsItSetsAside) {
  Run("LIML;Lhs=y,x2;Rhs=one,x1;Inst=z1,z2$");
  const Vector plain = Concatenate(Estimates(), StandardErrors());
  const std::string output = Run("LIML;Lhs=y,x2;Rhs=one,x1;Inst=z1,z2;Ar1;Het;Pds=2$");
  for (const char* option : {";Ar1", ";Het", ";Pds"}) {
    EXPECT_THAT(output, HasSubstr(std::string(option) + " is not applied to this model."))
        << option;
  }
  EXPECT_THAT(Concatenate(Estimates(), StandardErrors()), Near(plain));
}

// The numbers of a row of the analysis of variance: sum of squares, degrees of freedom, mean
// square.
std::vector<double> VarianceRow(const std::string& output, const std::string& source) {
  const size_t at = output.rfind(source + " Sum of Squares = ");
  if (at == output.npos) return {};
  std::istringstream row(output.substr(at + source.size() + 18, output.find('\n', at) - at));
  std::vector<double> numbers;
  for (double number = 0; numbers.size() < 4 && row >> number;) numbers.push_back(number);
  return numbers;
}

TEST_F(Regress, AnalysisOfVarianceAgreesWithTheRestOfTheTable) {
  // Restrictions give their degrees of freedom back to the residual, and its mean square is s^2.
  const std::string restricted = Output("CLS:x1+x2=1");
  ASSERT_THAT(restricted, HasSubstr("Restricted least squares"));
  EXPECT_THAT(VarianceRow(restricted, "Residual"),
              ElementsAre(DoubleNear(Scalar("SUMSQDEV"), 1e-5 * Scalar("SUMSQDEV")),
                          Scalar("DEGFRDM"), DoubleNear(Scalar("SSQRD"), 1e-5)));

  // A mean square of eight digits before the point stays apart from its degrees of freedom.
  Output("Quietly");
  const double scale = std::sqrt(5e7 / Scalar("SSQRD"));
  const std::string wide = Squeezed(
      Run("CREATE;big=" + std::to_string(scale) + "*y$ \n REGRESS;Lhs=big;Rhs=one,x1,x2$"));
  const std::vector<double> row = VarianceRow(wide, "Residual");
  ASSERT_EQ(row.size(), 3u) << wide;
  EXPECT_EQ(row[1], Scalar("DEGFRDM"));
  EXPECT_NEAR(row[2], Scalar("SSQRD"), 1e-3);
  EXPECT_GT(row[2], 1e7);
}

TEST_F(Regress, HoldKeepsTheEquation) {
  Output("Hold");
  const HeldSelectionEquation* held = FindHeldEquation(engine());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->coefficients, Estimates());
  EXPECT_EQ(held->residual_variance, Scalar("SSQRD"));
}

TEST_F(Regress, TwoStepCovarianceIsCorrectedForAPredictedRegressor) {
  Run("REGRESS;Lhs=x2;Rhs=one,z1,z2;Keep=x2hat;Hold$\nREGRESS;Lhs=y;Rhs=one,x1,x2hat$");
  const Vector plain = StandardErrors();
  EXPECT_THAT(Run("REGRESS;Lhs=y;Rhs=one,x1,x2hat;2Step=x2hat$"), HasSubstr("using M&T"));
  EXPECT_NE(StandardErrors(), plain);
}

TEST_F(Regress, FailuresSayWhyAndStoreNothing) {
  SetVariable("TWO", Vector(60, 2.0));
  Output("Quiet");
  const Vector before = Estimates();
  const struct {
    const char* command;
    int message;
    double exit_code;
  } cases[] = {
      {"REGRESS;Lhs=y;Rhs=one,d,notd$", 131, 2},
      {"REGRESS;Lhs=y;Rhs=one,x1,two$", 731, 2},
      {"REGRESS;Lhs=two;Rhs=one$", 604, 5},
      {"REGRESS;Lhs=y;Rhs=one,y$", 732, 5},
      {"REGRESS;Lhs=y;Rhs=one,x1;AR1;Alg=Grid(.5,.1,.1)$", 93, 5},
      {"REGRESS;Lhs=y;Rhs=one,x1;CLS:x1=1,2*x1=2$", 310, 5},
      {"REGRESS;Lhs=y;Rhs=one,x1;CLS:x1>=2,x1<=1$", 730, 5},
      {"REGRESS;Lhs=y;Rhs=one,x1;Alg=LAD;Nbt=2$", 612, 5},
      {"REGRESS;Lhs=y;Rhs=one,x1;Inst=one,x1;WuTest$", 791, 5},
      {"REGRESS;Lhs=y;Rhs=one,x1;Cluster=3;Stratum=12;MLE;Wts=two$", 604, 5},
      {"2SLS;Lhs=y;Rhs=one,x1,x2;Inst=one,z1$", 200, 2},
      {"LIML;Lhs=y,x2;Rhs=one,x1;Inst=one,x1$", 790, 5},
  };
  for (const auto& [command, message, exit_code] : cases) {
    EXPECT_THAT(Errors(command), testing::Contains(message)) << command;
    EXPECT_EQ(Scalar("EXITCODE"), exit_code) << command;
    EXPECT_EQ(Estimates(), before) << command;
  }
}

TEST_F(Regress, PerfectFitIsReportedWithItsCoefficients) {
  // A warning: the regression goes on, and the run does not fail for it.
  const size_t failures = engine().run().failures;
  EXPECT_THAT(Errors("REGRESS;Lhs=d;Rhs=one,notd;AR1$"), IsEmpty());
  EXPECT_THAT(output(), HasSubstr("Warning  732: Warning. OLS gives a perfect fit."));
  EXPECT_EQ(engine().run().failures, failures);
  EXPECT_THAT(Estimates(), Near({1, -1}));
  EXPECT_EQ(Scalar("SUMSQDEV"), 0);
  EXPECT_EQ(Scalar("RHO"), 0);
}

// With as many rows as regressors 2SLS has nothing to estimate its errors from.
TEST_F(Regress, TwoStageReportsAPerfectFitAsLeastSquaresDoes) {
  EXPECT_THAT(Errors("SAMPLE;1-3$ \n 2SLS;Lhs=y;Rhs=one,x1,x2;Inst=one,x1,z1$"), IsEmpty());
  EXPECT_THAT(output(), HasSubstr("Warning  732: Warning. 2SLS gives a perfect fit."));
  EXPECT_THAT(output(), HasSubstr(".....(Fixed Parameter)....."));
  EXPECT_EQ(Scalar("SUMSQDEV"), 0);
  const Vector exact = Estimates();
  Run("REGRESS;Lhs=y;Rhs=one,x1,x2$");
  EXPECT_THAT(exact, Near(Estimates(), 1e-9));
  Run("SAMPLE;1-4$ \n 2SLS;Lhs=y;Rhs=one,x1,x2;Inst=one,x1,z1$");
  EXPECT_THAT(output(), Not(HasSubstr("perfect fit")));
}

// The Wyndor Glass problem of Hillier and Lieberman.
TEST(LinearProgram, MaximisesAndKeepsTheActivitiesAndDuals) {
  Session session;
  MatrixTable& matrices = session.engine().matrices();
  matrices.Set("C", Matrix::FromRows({{3, 5}}));
  matrices.Set("LOW", Matrix::FromRows({{0, 0}}));
  matrices.Set("HIGH", Matrix::FromRows({{4, 1e11}}));
  matrices.Set("A", Matrix::FromRows({{0, 2, -1e11, 12}, {3, 2, -1e11, 18}}));
  const std::string command = "MAXIMIZE;Alg=Simplex;Lhs=c;Rhs=a;Limits=low,high$";
  session.Run(command);
  EXPECT_THAT(session.Estimates(), Near({2, 6}));
  EXPECT_NEAR(session.Scalar("LPFUNCTN"), 36, 1e-9);
  EXPECT_THAT(session.NamedMatrix("LPWEIGHT").column(0), Near({1.5, 1}));
  EXPECT_THAT(Squeezed(session.output()), HasSubstr("Row 02 none 18.00000 *"));

  matrices.Set("A", Matrix::FromRows({{1, 0, -1e11, 12}}));
  EXPECT_THAT(session.Errors(command), ElementsAre(618));
}

// Weights left unscaled count as frequencies: the fit is that of the rows repeated, and so are
// the degrees of freedom of its t ratios, p-values and confidence limits.
TEST(RegressWithFrequencies, TableIsThatOfTheRepeatedRows) {
  const Vector x = {-0.96, -0.29, 0.26, 0.2, 0.03, 0.09, 1.12, -1.22, 1.27, -0.74, -1.13};
  const Vector y = {-0.68, 0.96, 1.41, 0.24, 0.38, 2.31, 2.32, -0.8, 1.33, 0.05, -1.8};
  const Vector counts = {2, 1, 3, 1, 2, 1, 1, 4, 1, 1, 2};
  Session weighted, repeated;
  weighted.SetVariable("X", x);
  weighted.SetVariable("Y", y);
  weighted.SetVariable("W", counts);
  Vector x_rows, y_rows;
  for (size_t i = 0; i < x.size(); ++i) {
    x_rows.insert(x_rows.end(), static_cast<size_t>(counts[i]), x[i]);
    y_rows.insert(y_rows.end(), static_cast<size_t>(counts[i]), y[i]);
  }
  repeated.SetVariable("X", x_rows);
  repeated.SetVariable("Y", y_rows);
  weighted.Run("REGRESS;Lhs=y;Rhs=one,x;Wts=w,N$");
  repeated.Run("REGRESS;Lhs=y;Rhs=one,x$");
  const Matrix expected = repeated.NamedMatrix("LASTOUTP");
  const Matrix table = weighted.NamedMatrix("LASTOUTP");
  for (size_t j = 0; j < expected.columns(); ++j) {
    EXPECT_THAT(table.column(j), Pointwise(DoubleNear(1e-12), expected.column(j))) << j;
  }
  EXPECT_EQ(weighted.Scalar("DEGFRDM"), repeated.Scalar("DEGFRDM"));
}

// A restriction frees a degree of freedom for the t ratios, as it does for s: the table under
// x1 + x2 = 0 is that of the regression on x1 - x2.
TEST(RestrictedRegress, TableIsThatOfTheRegressionThatTheRestrictionLeaves) {
  Session session;
  Vector x1, x2, y;
  for (int i = 0; i < 12; ++i) {
    x1.push_back(std::sin(1.3 * i * i));
    x2.push_back(std::cos(0.7 * i));
    y.push_back(1 + x1.back() - x2.back() + std::sin(2.9 * i));
  }
  session.SetVariable("X1", x1);
  session.SetVariable("X2", x2);
  session.SetVariable("D", x1 - x2);
  session.SetVariable("Y", y);
  session.Run("REGRESS;Lhs=y;Rhs=one,d$");
  const Matrix expected = session.NamedMatrix("LASTOUTP");
  session.Run("REGRESS;Lhs=y;Rhs=one,x1,x2;CLS:x1+x2=0$");
  const Matrix table = session.NamedMatrix("LASTOUTP");
  for (const size_t j : {0, 1}) {
    EXPECT_THAT(ToVector(table.row(j)), Pointwise(DoubleNear(1e-12), ToVector(expected.row(j))))
        << j;
  }
  EXPECT_EQ(session.Scalar("DEGFRDM"), 10);
}

// Over many rows the sums of R-squared, the standard deviation of y and Durbin-Watson's statistic
// are added in blocks, and a change of residuals that spans two blocks is counted once.
TEST(RegressOverManyRows, SummaryFiguresMatchLongSums) {
  constexpr size_t kRows = 99'997;
  Session session;
  Vector x(kRows), y(kRows), w(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    x[i] = std::sin(0.37 * i);
    y[i] = 1 + x[i] + std::sin(1.7 * i) + 0.2 * std::cos(0.001 * i);
    w[i] = 1.5 + std::cos(0.53 * i);
  }
  session.SetVariable("X", x);
  session.SetVariable("Y", y);
  session.SetVariable("W", w);
  for (const std::string weights : {"", ";Wts=w,N"}) {
    session.Run("REGRESS;Lhs=y;Rhs=one,x;Res=e" + weights + "$");
    const Vector e = session.Variable("E");
    const bool weighted = !weights.empty();
    long double n = 0, mean = 0, total = 0, changes = 0, squares = 0, previous = 0;
    for (size_t i = 0; i < kRows; ++i) {
      const long double weight = weighted ? w[i] : 1;
      n += weight;
      mean += weight * y[i];
    }
    mean /= n;
    for (size_t i = 0; i < kRows; ++i) {
      const long double weight = weighted ? w[i] : 1;
      const long double scaled = std::sqrt(weight) * e[i];
      total += weight * (y[i] - mean) * (y[i] - mean);
      if (i > 0) changes += (scaled - previous) * (scaled - previous);
      squares += scaled * scaled;
      previous = scaled;
    }
    EXPECT_NEAR(session.Scalar("RHO"), static_cast<double>(1 - changes / squares / 2), 1e-13)
        << weights;
    EXPECT_NEAR(session.Scalar("SY"), static_cast<double>(std::sqrt(total / (n - 1))), 1e-13)
        << weights;
    EXPECT_NEAR(session.Scalar("RSQRD"), static_cast<double>(1 - squares / total), 1e-12)
        << weights;
  }
}

// A large sample takes the sum of y with the moments, in the pass that looks for missing values,
// and LOGL_OBS in the pass that makes the residuals. The figures are those of the forms that take a
// pass of their own for each: weights of 1, and a test that reads the residuals.
TEST(LargeRegression, PassesThatServeTwoEndsKeepEveryFigure) {
  Session session;
  session.Run(
      "SAMPLE;1-20000$ \n CALC;Ran(5)$ \n "
      "CREATE;x1=Rnn(0,1);x2=Rnu(0,1);y=1000+x1-x2+Rnn(0,.01);w=1$");
  const auto fit = [&](const std::string& options) {
    session.Run("REGRESS;Lhs=y;Rhs=one,x1,x2" + options + "$");
    Vector figures = session.Variable("LOGL_OBS");
    for (const char* name : {"YBAR", "SY", "RSQRD", "SUMSQDEV", "RHO", "LOGL", "S"}) {
      figures.push_back(session.Scalar(name));
    }
    for (const double b : session.Estimates()) figures.push_back(b);
    return figures;
  };
  const Vector shared = fit("");
  ASSERT_EQ(shared.size(), 20000 + 7 + 3);
  EXPECT_EQ(shared, fit(";Wts=w"));
  EXPECT_EQ(shared, fit(";RESET"));
}

}  // namespace
}  // namespace rorode
