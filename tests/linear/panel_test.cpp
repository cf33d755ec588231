// The panel forms of REGRESS and 2SLS. The figures are R's: lm and ivreg with dummy variables,
// sandwich, plm, nlme, and GLS and GMM from their full matrices.
#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "linear/panel/fixed_effects_check.h"
#include "numerics/factorization.h"
#include "numerics/gauss_jordan.h"
#include "numerics/linear_algebra.h"
#include "support/session.h"

namespace rorode {
namespace {

using testing::Contains;
using testing::DoubleNear;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::Pointwise;

// Pointwise also fails when the lengths differ, so a vector with an extra or a dropped coefficient
// does not match. The tolerance is absolute: callers widen it for large coefficients and for
// iterated estimates.
auto Near(Vector expected, double tolerance = 1e-8) {
  return Pointwise(DoubleNear(tolerance), std::move(expected));
}

// 30 groups of 6 years. YM is Y without every seventh row, all of group 4, and all but one row of
// group 9. F does not vary within groups; X2 is endogenous.
class PanelRegression : public testing::Test, public Session {
 protected:
  using Session::Run;

  // The sample is a fixed function of the row number, with no random generator, so figures
  // computed elsewhere can be compared to many digits. A change to any formula or frequency here
  // invalidates the numeric expectations below.
  PanelRegression() {
    std::map<std::string, Vector> columns;
    for (int row = 1; row <= 180; ++row) {
      // Row numbers count from 1. The integer division puts rows 1 to 6 in group 1 and row 7 in
      // group 2, since (7 + 5) / 6 = 2; the remainder gives the years 2000 to 2005 in order within
      // each group.
      const double id = (row + 5) / 6, year = 2000 + (row - 1) % 6;
      const auto noise = [row](double frequency) { return std::sin(frequency * row * row); };
      // Both terms depend on the group alone. F is offered to the models as a regressor, while u
      // is not stored and so acts as the unobserved group effect.
      const double u = 1.5 * std::sin(0.9 * id * id), f = std::sin(1.3 * id * id);
      const double x1 = noise(0.7) + 0.5 * f, z1 = noise(1.9), z2 = noise(2.3), e = noise(3.1);
      // Sharing u and e with y is what makes x2 endogenous. Z1 and Z2 enter x2 but not y, so they
      // can serve as its instruments.
      const double x2 = z1 + 0.5 * z2 + 0.3 * u + 0.3 * e + noise(4.3);
      const double y = 1 + x1 - 0.5 * x2 + f + u + e + 0.8 * std::sin(2 * year);
      // Of the 25 multiples of 7, one lies in group 4 and one in group 9. The rest of group 4 adds
      // 5 missing rows and group 9 adds 4, which makes 34 missing and leaves 146 of the 180 rows,
      // in 29 groups. Group 9 keeps row 50, its year 2001.
      const bool missing = row % 7 == 0 || id == 4 || (id == 9 && year != 2001);
      const std::pair<const char*, double> values[] = {
          {"ID", id}, {"YR", year},
          {"Y", y},   {"YM", missing ? -999 : y},
          {"X1", x1}, {"X2", x2},
          {"Z1", z1}, {"Z2", z2},
          {"F", f},   {"W", 0.1 + noise(0.5) * noise(0.5)}};
      // Columns are filled in row order, so position i of each variable holds row i + 1. Tests
      // that index a variable directly count from zero.
      for (const auto& [name, value] : values) columns[name].push_back(value);
    }
    for (auto& [name, values] : columns) SetVariable(name, std::move(values));
  }

  // The groups come from ID and not from a fixed length, so the same call remains valid after the
  // rows have been rearranged. Results are read from the session afterwards, until the next Run
  // replaces them.
  std::string Unbalanced(const std::string& options) {
    return Squeezed(Run("REGRESS;Lhs=ym;Rhs=one,x1,x2;Panel;Str=id;" + options + "$"));
  }

  // Period by period, with the groups of every other period in reverse order, so that the last
  // group of one period is the first of the next.
  void SortByYearInTurns() {
    std::vector<size_t> rows;
    for (size_t year = 0; year < 6; ++year) {
      // In the original order, row 6 * group + year belongs to that group and year, counting from
      // zero. Year 0 ends with row 174 and year 1 starts with row 175, both of the last group,
      // which therefore has two neighbouring rows while its others stand apart.
      for (size_t k = 0; k < 30; ++k) rows.push_back(6 * (year % 2 == 0 ? k : 29 - k) + year);
    }
    for (const char* name : {"ID", "YR", "Y", "YM", "X1", "X2", "Z1", "Z2", "F", "W"}) {
      // The old values are copied before the variable is replaced, and the same row list serves
      // every name. A variable left out of the names would no longer line up with the rest.
      const Vector values = Variable(name);
      Vector sorted;
      for (const size_t row : rows) sorted.push_back(values[row]);
      SetVariable(name, std::move(sorted));
    }
  }

  void SortByYear() {
    for (const char* name : {"ID", "YR", "Y", "YM", "X1", "X2", "Z1", "Z2", "F", "W"}) {
      // Seen as a matrix, the data have a row per group and a column per year, so the transpose
      // lists the 30 groups of 2000 first, then those of 2001. This holds only while the rows are
      // still in group order; a second call would not restore it.
      SetVariable(name, ToVector(Transpose(Matrix(30, 6, Variable(name))).elements()));
    }
  }
};

TEST_F(PanelRegression, EstimatesAgreeWithR) {
  const std::string gaps = "REGRESS;Lhs=ym;Rhs=one,x1,x2;";
  const std::string iv = ";Rhs=one,x1,x2;Inst=one,x1,z1,z2;";
  // The group effects absorb the constant. REGRESS drops it from the estimates, while 2SLS keeps
  // its place with a zero estimate and a zero standard error, hence two values here and three in
  // within_iv.
  const Vector within{1.003734575, -0.32752372492};
  const Vector pooled{1.5961198123, -0.14896541796, 1.3815835617};
  const Vector within_iv{0, 1.0484576846, -0.4551951467};
  // Cases that share b differ only in how the covariance is computed. Under CLS the slopes sum to
  // 1, 1.2420980405 - 0.24209804046, and since each then determines the other, their standard
  // errors are equal.
  const struct {
    std::string command;
    Vector b;
    Vector errors;
  } cases[] = {
      {gaps + "Fixed", within, {0.12842176601, 0.080190791669}},
      {gaps + "Het;HC1", within, {0.12650377626, 0.088307767245}},
      {gaps + "Wts=w;Robust", {0.98449623939, -0.21663987772}, {0.18906663819, 0.095058349796}},
      {gaps + "CLS:x1+x2=1", {1.2420980405, -0.24209804046}, {0.071519864074, 0.071519864074}},
      {gaps + "Wts=w;Period=yr",
       {0.9801605131, -0.27476906532, 1.4157862132},
       {0.092443805891, 0.056745818046, 0.051754939028}},
      {gaps + "Pooled;Robust", pooled, {0.20602577183, 0.093170347979, 0.24002284898}},
      {gaps + "OLS;Het;HC3", pooled, {0.1560883622, 0.10774935264, 0.13073684637}},
      {gaps + "Random",
       {1.0968000606, -0.30649834538, 1.3410224297},
       {0.12481783139, 0.079045263828, 0.24374115165}},
      {gaps + "Random;Het=Group",
       {1.1044401316, -0.28166622892, 1.334488382},
       {0.10602947437, 0.066387123905, 0.24335516134}},
      {gaps + "Random;Means",
       {2.763581502, 0.63585899365, 1.3010959162},
       {0.45983837671, 0.3981089313, 0.20728389138}},
      {"REGRESS;Lhs=y;Rhs=x1,x2;Lags=2",
       {1.1322991574, -0.39329446299},
       {0.10898135386, 0.072540737191}},
      {"REGRESS;Lhs=y;Rhs=x1;Rho=.4", {1.1690927075}, {0.14270871347}},
      {"REGRESS;Lhs=y;Rhs=x1,x2,one,f;Random;H&T=1,1,1,1,.8,1.2",
       {1.1322991574, -0.39329446299, 1.3405158034, 1.4294579511},
       {0.10803565337, 0.06753554015, 0.21117956145, 0.34757118778}},
      {"REGRESS;Lhs=y;Rhs=x1,x2,one;DPD;Start=1,1,1,0",
       {1.321457211, -0.31382937648, 1.2094136126, 0.19533837427},
       {0.13634494926, 0.095340840532, 0.18351736711, 0.074457577808}},
      {"2SLS;Lhs=ym" + iv + "Wts=w", within_iv, {0, 0.13213616247, 0.11271154813}},
      {"2SLS;Lhs=ym" + iv + "Wts=w;Robust", within_iv, {0, 0.18387696076, 0.11692974169}},
      {"2SLS;Lhs=ym" + iv + "Means",
       {1.2359145364, 2.7583152665, -1.0240126792},
       {0.26551764557, 0.57442366665, 0.97529201551}},
      {"2SLS;Lhs=y" + iv + "Differences",
       {0, 1.1454812047, -0.67932963547},
       {0, 0.12662691973, 0.1174197726}},
      {"2SLS;Lhs=y" + iv + "Random",
       {1.3994688465, 1.2340421964, -0.6427462627},
       {0.27175025321, 0.11957867572, 0.10397086473}},
      {"REFGLS;Lhs=y" + iv + "Quietly",
       {1.4181708906, 1.2705459416, -0.54539496013},
       {0.24714976852, 0.11538801809, 0.096051464835}},
  };
  for (const auto& [command, b, errors] : cases) {
    SCOPED_TRACE(command);
    // The panel is given by length here, so YM's missing rows must be skipped without shifting the
    // group boundaries: each group still occupies six rows of the data.
    Run(command + ";Panel;Pds=6$");
    EXPECT_THAT(Estimates(), Near(b));
    EXPECT_THAT(StandardErrors(), Near(errors));
    EXPECT_EQ(Scalar("EXITCODE"), 0);
  }
}

TEST_F(PanelRegression, TestsAgreeWithR) {
  const std::string output = Unbalanced("Fixed");
  EXPECT_THAT(output, HasSubstr("B-P test Chi squared [ 1] = 92.614"));
  // The degrees of freedom of the F test follow from the gaps: 29 groups with data give 28
  // restrictions, and 146 rows less 29 group constants and 2 slopes leave 115.
  EXPECT_THAT(output, HasSubstr("10.09 28 115"));
  // Group 4 has no valid row. It is counted as empty and must not add a constant to the degrees of
  // freedom.
  EXPECT_THAT(output, HasSubstr("Empty 1, Valid data 29"));
  const std::string dynamic =
      Squeezed(Run("REGRESS;Lhs=y;Rhs=x1,x2,one;Panel;Pds=6;DPD;Start=1,1,1,0$"));
  EXPECT_THAT(dynamic, HasSubstr("Spec. Test: 54.04704"));
  EXPECT_THAT(dynamic, HasSubstr("Spec. Test: 44.96741"));
}

// The standardized LM statistic from the n x n matrices: with M the residual maker of pooled least
// squares and D the block-diagonal matrix of ones, E = tr(MD)/(n-K) and
// Var = 2((n-K) tr((MD)^2) - tr(MD)^2) / ((n-K)^2 (n-K+2)).
TEST_F(PanelRegression, MoultonRandolphStatisticHasItsExactVariance) {
  // The command fits fixed effects, but the statistic under test is printed with it and rests on
  // the residuals of pooled least squares, which are rebuilt below from the same valid rows.
  const std::string output = Unbalanced("Fixed");
  const Vector y = Variable("YM"), x1 = Variable("X1"), x2 = Variable("X2"), id = Variable("ID");
  std::vector<size_t> rows;
  for (size_t i = 0; i < y.size(); ++i) {
    if (y[i] != -999) rows.push_back(i);
  }
  const size_t n = rows.size();
  Matrix x(n, 3);
  Vector v(n);
  for (size_t r = 0; r < n; ++r) {
    x(r, 0) = 1;
    x(r, 1) = x1[rows[r]];
    x(r, 2) = x2[rows[r]];
    v[r] = y[rows[r]];
  }
  // The hat matrix X(X'X)^-1 X' projects on the constant, X1 and X2; the residual maker M is the
  // identity less this matrix.
  const Matrix hat = x * InvertMatrixGaussJordan(TransposeTimes(x, x)) * Transpose(x);
  Matrix md(n, n);
  for (size_t r = 0; r < n; ++r) {
    for (size_t c = 0; c < n; ++c) {
      for (size_t j = 0; j < n; ++j) {
        // Element (r, c) of MD sums M(r, j) over the rows j in the group of c, because D is 1
        // within a group and 0 elsewhere. The term (r == j) supplies the identity part of M.
        if (id[rows[j]] == id[rows[c]]) md(r, c) += (r == j) - hat(r, j);
      }
    }
  }
  const Vector e = v - hat * v;
  double within = 0, trace = 0, trace_of_square = 0;
  for (size_t r = 0; r < n; ++r) {
    trace += md(r, r);
    for (size_t c = 0; c < n; ++c) {
      // Over the double loop this adds up e'De, the sum over groups of the squared group total of
      // the residuals. Pairs within a group count twice, once in each order.
      if (id[rows[r]] == id[rows[c]]) within += e[r] * e[c];
      // The trace of a square needs no matrix product: tr(AA) is the sum of A(r, c) * A(c, r). MD
      // is not symmetric, so both orders of the indices are needed.
      trace_of_square += md(r, c) * md(c, r);
    }
  }
  // The three estimated coefficients are K. Subtracting 3.0 makes the result a double, so the
  // products below are not formed in unsigned integers.
  const double df = n - 3.0;
  const double variance = 2 * (df * trace_of_square - trace * trace) / (df * df * (df + 2));
  const double statistic = (within / Dot(e, e) - trace / df) / std::sqrt(variance);
  const size_t at = output.find("SLM N[0,1] = ");
  // This must stop the test and not merely record a failure: adding 13, the length of the label,
  // to npos wraps around to 12, and stod would read unrelated text.
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::stod(output.substr(at + 13)), statistic, 1e-5);
}

TEST_F(PanelRegression, ScatteredGroupsGiveTheSameResults) {
  const std::vector<std::string> forms{"Robust;Wts=w", "Random", "Period=yr"};
  std::vector<Vector> sorted_by_group;
  for (const std::string& form : forms) {
    Unbalanced(form);
    // These results must be stored before SortByYear, which rearranges the session's variables in
    // place. Estimates and standard errors are joined so that one comparison covers both.
    sorted_by_group.push_back(Concatenate(Estimates(), StandardErrors()));
  }
  SortByYear();
  for (size_t i = 0; i < forms.size(); ++i) {
    Unbalanced(forms[i]);
    EXPECT_THAT(Concatenate(Estimates(), StandardErrors()), Near(sorted_by_group[i])) << forms[i];
  }
  EXPECT_EQ(Variable("_STRATUM"), Variable("ID"));
  // A quasi-difference needs the preceding row of the same group next to it, so ;Rho is refused
  // while the groups are scattered.
  EXPECT_THAT(Errors("REGRESS;Lhs=y;Rhs=x1;Panel;Str=id;Rho=.5$"), ElementsAre(816));

  // The rows still lie year by year, where six consecutive rows belong to six different groups.
  // ;Reorder has to bring the groups together before ;Pds=6 can describe them, and the ID check
  // below shows that the data themselves stay rearranged.
  Run("REGRESS;Lhs=ym;Rhs=one,x1,x2;Pds=6;Reorder;Random$");
  EXPECT_THAT(Concatenate(Estimates(), StandardErrors()), Near(sorted_by_group[1]));
  EXPECT_TRUE(std::ranges::is_sorted(Variable("ID")));
}

// Where most runs are single rows, a group whose rows stand apart is one group, even where two of
// its rows are neighbours; runs of several rows are the groups, even where their values come back.
TEST_F(PanelRegression, GroupsThatComeBackAreOneGroup) {
  Vector numbers = Variable("ID");
  // The numbers run from 1 to 10 and start again, so groups 1, 11 and 21 all carry 1. Taken by
  // value this would give 10 groups; taken by runs it gives the same 30 as ID.
  for (double& number : numbers) number = std::fmod(number - 1, 10) + 1;
  SetVariable("NUMBER", std::move(numbers));
  Unbalanced("Random");
  const Vector by_runs = Concatenate(Estimates(), StandardErrors());
  Run("REGRESS;Lhs=ym;Rhs=one,x1,x2;Panel;Str=number;Random$");
  EXPECT_THAT(Concatenate(Estimates(), StandardErrors()), Near(by_runs));

  const std::vector<std::string> forms{"Fixed", "Random", "Period=yr"};
  std::vector<Vector> sorted_by_group;
  for (const std::string& form : forms) {
    Unbalanced(form);
    sorted_by_group.push_back(Concatenate(Estimates(), StandardErrors()));
  }
  SortByYearInTurns();
  for (size_t i = 0; i < forms.size(); ++i) {
    // The count of groups guards against the adjoining rows at the turn of a year being taken as a
    // group of their own, which would raise the number with valid data above 29.
    EXPECT_THAT(Unbalanced(forms[i]), HasSubstr("Empty 1, Valid data 29")) << forms[i];
    EXPECT_THAT(Concatenate(Estimates(), StandardErrors()), Near(sorted_by_group[i])) << forms[i];
  }
  Run("2SLS;Lhs=ym;Rhs=x1,x2;Inst=x1,z1,z2;Panel;Str=id$");
  // The matrix of effects keeps a row for group 4 although it has no data, so row numbers still
  // match group numbers.
  EXPECT_EQ(NamedMatrix("ALPHAFE").rows(), 30);
}

TEST_F(PanelRegression, TwoStageTakesGroupsStoredPeriodByPeriod) {
  const std::string iv = "2SLS;Lhs=y;Rhs=one,x1,x2;Inst=one,x1,z1,z2;Panel;Random;";
  Run(iv + "Pds=6$");
  const Vector by_group = Concatenate(Estimates(), StandardErrors());
  SortByYear();
  // This run has to precede the one with ;Reorder, which leaves the rows in group order and so
  // would leave nothing scattered to test.
  Run(iv + "Str=id;NonContiguous$");
  EXPECT_THAT(Concatenate(Estimates(), StandardErrors()), Near(by_group));
  Run(iv + "Pds=6;Reorder$");
  EXPECT_THAT(Concatenate(Estimates(), StandardErrors()), Near(by_group));
  EXPECT_TRUE(std::ranges::is_sorted(Variable("ID")));
}

TEST_F(PanelRegression, EffectsAndPredictionsAreThoseOfDummyVariables) {
  const std::string output = Unbalanced("Wts=w;Period=yr;Output=2;Res=e");
  EXPECT_THAT(output, HasSubstr(" 1 1.47774 0.23152"));
  EXPECT_THAT(output, HasSubstr(" 1 -0.21699 0.13287"));
  // The 146 rows lose 29 group constants, 5 free period constants and 2 slopes: 146 - 29 - 5 - 2 =
  // 110.
  EXPECT_EQ(Scalar("DEGFRDM"), 110);
  // The 30 group effects come first and the 6 period effects follow. Row 3, counting from zero, is
  // the empty group 4, whose effect is reported as 0.
  EXPECT_EQ(NamedMatrix("ALPHAFE").rows(), 36);
  EXPECT_EQ(NamedMatrix("ALPHAFE")(3, 0), 0);
  EXPECT_NEAR(Variable("E")[49], 0, 1e-10);  // The only row of its group.
  EXPECT_EQ(Variable("E")[6], -999);

  Run("REGRESS;Lhs=y;Rhs=x1,x2;Panel;Pds=6;Res=e;Keep=fit$");
  // Without weights the stored residuals must reproduce the sum of squares of the fit, which holds
  // only if they are net of the group constants as well as the slopes.
  EXPECT_NEAR(SumOfSquares(Variable("E")), Scalar("SUMSQDEV"), 1e-9);
  Run("REGRESS;Lhs=y;Rhs=x1,x2;Panel;Pds=6;Keep=only;Output=5$");
  EXPECT_THAT(Variable("ONLY"), Near(Variable("FIT")));
  EXPECT_THAT(Squeezed(Run("REGRESS;Lhs=y;Rhs=x1;Panel;Pds=6;Rho=.4;Output=2$")),
              HasSubstr(" 1 3.22647 0.90958"));
}

// The constants of the groups and periods take their degrees of freedom from the t ratios too, as
// they do from s: the table of a short panel is that of least squares with its dummy variables.
TEST(FixedEffectsTable, HasTheDegreesOfFreedomOfTheDummyVariables) {
  Session session;
  std::map<std::string, Vector> columns;
  for (int row = 0; row < 15; ++row) {
    const int group = row / 3, period = row % 3;
    const double x = std::sin(1.7 * row * row), z = std::cos(0.9 * row);
    const std::pair<std::string, double> values[] = {{"ID", group},
                                                     {"T", period},
                                                     {"X", x},
                                                     {"Z", z},
                                                     {"Y", x - z + group + std::sin(2.3 * row)},
                                                     {"P1", period == 0},
                                                     {"P2", period == 1}};
    for (const auto& [name, value] : values) columns[name].push_back(value);
    for (int g = 0; g < 5; ++g) columns["D" + std::to_string(g)].push_back(group == g);
  }
  for (auto& [name, values] : columns) session.SetVariable(name, std::move(values));
  // The first two rows are x and z in both forms: the dummy variables are listed after them, and
  // the panel form puts no constant ahead of the slopes. The rows are copied because the next
  // command replaces LASTOUTP.
  const auto slope_rows = [&] {
    const Matrix table = session.NamedMatrix("LASTOUTP");
    std::vector<Vector> rows;
    for (size_t j = 0; j < 2; ++j) rows.push_back(ToVector(table.row(j)));
    return rows;
  };
  const struct {
    // Five group dummies without a constant span the group effects. Only two of the three period
    // dummies are added, since the third would be an exact combination of the others. The residual
    // degrees of freedom are 15 - 7 = 8 and 15 - 9 = 6.
    std::string effects, dummies;
  } cases[] = {{"", "d0,d1,d2,d3,d4"}, {";Period=t", "d0,d1,d2,d3,d4,p1,p2"}};
  for (const auto& [effects, dummies] : cases) {
    session.Run("REGRESS;Lhs=y;Rhs=x,z," + dummies + "$");
    const std::vector<Vector> expected = slope_rows();
    session.Run("REGRESS;Lhs=y;Rhs=one,x,z;Panel;Pds=3" + effects + "$");
    const std::vector<Vector> rows = slope_rows();
    // Whole rows are compared, so every column that depends on the degrees of freedom has to
    // agree, not just the coefficient and its standard error.
    for (size_t j = 0; j < 2; ++j) EXPECT_THAT(rows[j], Near(expected[j], 1e-9)) << effects << j;
  }
}

TEST_F(PanelRegression, TwoWayEffectsInUnconnectedPartsCountOnce) {
  Run("CREATE;late=yr+100*(id>15)$ \n REGRESS;Lhs=y;Rhs=x1;Panel;Pds=6;Period=late$");
  // Groups 1 to 15 have periods 2000 to 2005 and groups 16 to 30 have 2100 to 2105. No group links
  // the two parts, so each loses one of its period constants to collinearity and 12 periods count
  // as 10. Subtracting one for the whole sample would give 11.
  EXPECT_EQ(Scalar("DEGFRDM"), 180 - 30 - 10 - 1);
}

TEST_F(PanelRegression, RegressorsThatTheEffectsExplainAreLeftOut) {
  // Neither size nor scale may decide what is left out: tiny varies little but does vary within
  // groups, while trend has large values that the period effects explain completely.
  Run("CREATE;tiny=x2/1000000;trend=yr*1000$");
  EXPECT_THAT(Squeezed(Run("REGRESS;Lhs=ym;Rhs=x1,f,tiny;Panel;Pds=6$")),
              HasSubstr("These 1 variables have no within group variation.\nF"));
  // F keeps its place with a zero, so positions still match the list of regressors. The slope of
  // tiny is that of x2 times 1000000, hence the wider tolerance.
  EXPECT_THAT(Estimates(), Near({1.003734575, 0, -327523.72492}, 1e-4));
  // A variance of -1 marks the omitted regressor, as no estimated variance can be negative.
  EXPECT_EQ(NamedMatrix("VARB")(1, 1), -1);
  // As if F were not in the list.
  const Vector errors = StandardErrors();
  const double degrees = Scalar("DEGFRDM");
  Run("REGRESS;Lhs=ym;Rhs=x1,tiny;Panel;Pds=6$");
  EXPECT_EQ(Scalar("DEGFRDM"), degrees);
  EXPECT_THAT(StandardErrors(), Near({errors[0], errors[2]}, 1e-6));
  Run("REGRESS;Lhs=ym;Rhs=x1,x2,trend;Panel;Pds=6;Period=yr;Wts=w$");
  // The zero is for trend. The constant of the two-way model stands last, after the slopes.
  EXPECT_THAT(Estimates(), Near({0.9801605131, -0.27476906532, 0, 1.4157862132}));

  const SeriesList x{Series("X1", Variable("X1")), Series("F", Variable("F"))};
  // The check returns positions in the list, counting from zero, so F is 1.
  EXPECT_THAT(CheckFixedEffectsData(engine(), x, GroupLayout::Balanced(180, 6)), ElementsAre(1));
  EXPECT_THAT(output(), HasSubstr("Variable F        has no within group variation."));
}

TEST_F(PanelRegression, VarianceComponents) {
  Run("REGRESS;Lhs=y;Rhs=one,x1,x2;Pds=6;Random;Period=yr$");
  EXPECT_THAT((Vector{Scalar("SSQRD"), Scalar("SSQRDU"), Scalar("SSQRDW")}),
              Near({0.47902623086, 0.98395358421, 1.12059521579}));
  // The two-way box names the method of the one-way components, from which it sets out.
  std::vector<std::string> methods;
  // The search resumes one character past each match, and each message is cut at the first double
  // space, where the padding of its box begins. The exact list also proves that just two boxes
  // were printed.
  for (size_t at = output().find("Variances computed"); at != std::string::npos;
       at = output().find("Variances computed", at + 1)) {
    methods.push_back(output().substr(at, output().find("  ", at) - at));
  }
  EXPECT_THAT(methods, ElementsAre("Variances computed using OLS and LSDV with d.f.",
                                   "Variances computed using OLS and LSDV with d.f."));

  // Without a group effect in y, every estimator but the last is negative.
  Run("REGRESS;Lhs=y;Rhs=one;Panel;Pds=6;Res=dev$ \n REGRESS;Lhs=dev;Rhs=one,z1;Pds=6;Random$");
  // The variable dev holds residuals from group constants alone, so its group means are zero and
  // no variance is left between groups.
  EXPECT_THAT(output(), HasSubstr("Variances computed using no d.f. corrections."));
  EXPECT_THAT(trace, HasSubstr("Replacing EE1 with EE2 and trying again."));

  Unbalanced("Random;MLE");
  // The estimates of this model go on past the three coefficients, so only the first three are
  // compared. They are found by iteration, which calls for the wider tolerance.
  EXPECT_THAT(VectorView(Estimates()).first(3),
              Near({1.08833535929, -0.30850526871, 1.33957644374}, 1e-5));
  // The log likelihood is flat at its maximum, so a small error in the parameters changes it only
  // to second order. It can be held to a closer tolerance than they can.
  EXPECT_NEAR(Scalar("LOGL"), -230.1733369555, 1e-7);
  EXPECT_NEAR(Scalar("S2E"), 0.85430205546, 1e-5);
  // The list of ;BPT is that of its test, and no variance function.
  const size_t plain = Estimates().size();
  Unbalanced("Random;MLE;BPT=f");
  EXPECT_EQ(Estimates().size(), plain);
  Unbalanced("Random;MLE;Hf1=f;Hf2=f");
  EXPECT_EQ(Estimates().size(), 7);
  // The first of these fills the box to its right edge.
  EXPECT_THAT(output(), HasSubstr("| Exponential heteroscedasticity model for eit|\n"
                                  "| Exponential heteroscedasticity model for ui |\n+---"));
  // The plain model is the special case in which F has no effect on either variance, so the fitted
  // maximum cannot be lower.
  EXPECT_GT(Scalar("LOGL"), -230.1733369555);
}

// F varies only between groups, so the test compares the coefficients of X1 and X2.
TEST_F(PanelRegression, HausmanTestLeavesOutWhatTheEffectsExplain) {
  const std::string model = "REGRESS;Lhs=ym;Rhs=one,x1,f,x2;Panel;Str=id;";
  Run(model + "Fixed$");
  const Vector fixed = Estimates();
  const Matrix fixed_covariance = NamedMatrix("VARB");
  const std::string output = Squeezed(Run(model + "Random$"));
  const Vector random = Estimates();
  const Matrix random_covariance = NamedMatrix("VARB");
  // Both fits list x1, f, x2: fixed effects have a zero for f, and random effects put the constant
  // last. Positions 0 and 2 therefore mean the same two slopes in both vectors and both covariance
  // matrices.
  constexpr size_t kSlopes[] = {0, 2};
  Vector d(2);
  SymmetricMatrix difference(2);
  for (size_t i = 0; i < 2; ++i) {
    d[i] = fixed[kSlopes[i]] - random[kSlopes[i]];
    for (size_t j = 0; j <= i; ++j) {
      // The fixed effects covariance comes first, because under the hypothesis random effects is
      // the efficient estimator and the difference is then a variance. Filling j <= i is enough
      // for a symmetric matrix.
      difference(i, j) =
          fixed_covariance(kSlopes[i], kSlopes[j]) - random_covariance(kSlopes[i], kSlopes[j]);
    }
  }
  const double statistic = QuadraticForm(*InvertSymmetricMatrix(difference), d);
  const size_t at = output.find("(Hausman) = ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::stod(output.substr(at + 12)), statistic, 0.005);
  EXPECT_THAT(output, HasSubstr("[ 2 degrees of freedom"));
}

// An observation whose predecessor in its group has a missing value has no quasi-difference.
TEST_F(PanelRegression, AutocorrelationNeverDifferencesAcrossAGap) {
  constexpr double kRho = 0.5;
  const Vector y = Variable("YM");
  const Vector x = Variable("X1");
  Vector y_star(y.size(), -999);
  Vector x_star(x.size(), -999);
  for (size_t i = 1; i < y.size(); ++i) {
    // The first row of a group has no predecessor in it. In group 2 index 6 is missing, so index 7
    // is passed over as well and index 8 is the first to be differenced.
    if (i % 6 == 0 || y[i] == -999 || y[i - 1] == -999) continue;
    y_star[i] = y[i] - kRho * y[i - 1];
    x_star[i] = x[i] - kRho * x[i - 1];
  }
  SetVariable("YS", y_star);
  SetVariable("XS", x_star);
  Run("REGRESS;Lhs=ys;Rhs=xs;Panel;Str=id$");
  const Vector expected = Concatenate(Estimates(), StandardErrors());
  Run("REGRESS;Lhs=ym;Rhs=x1;Panel;Str=id;Rho=.5$");
  EXPECT_THAT(Concatenate(Estimates(), StandardErrors()), Near(expected));

  // Nor does the autocorrelation of the residuals of fixed effects.
  Run("REGRESS;Lhs=ym;Rhs=x1;Panel;Str=id;Res=e$");
  const Vector e = Variable("E");
  double squares = 0, lagged = 0, count = 0, pairs = 0;
  for (size_t i = 0; i < e.size(); ++i) {
    if (e[i] == -999) continue;
    squares += e[i] * e[i];
    ++count;
    // Testing i % 6 first also keeps i = 0 from reading before the start of the vector.
    if (i % 6 == 0 || e[i - 1] == -999) continue;
    lagged += e[i] * e[i - 1];
    ++pairs;
  }
  // The products and the squares are averaged over their own counts. Gaps and first rows make
  // pairs smaller than count, so a plain ratio of sums would be too small.
  EXPECT_NEAR(Scalar("RHO"), (lagged / pairs) / (squares / count), 1e-12);
}

// With ;Inst, REGRESS fits fixed effects by two-stage least squares: the instruments stand in
// for as many of the first regressors.
TEST_F(PanelRegression, InstrumentsOfFixedEffectsAreThoseOf2sls) {
  // In each pair the first list goes to REGRESS and the second to 2SLS. With z1 alone, z1 stands
  // in for x2, the first regressor, and x1 remains its own instrument, which 2SLS has to be told.
  const std::pair<std::string, std::string> forms[] = {{"z1", "z1,x1"}, {"z1,z2,x1", "z1,z2,x1"}};
  for (const auto& [given, all] : forms) {
    Run("2SLS;Lhs=ym;Rhs=x2,x1;Panel;Str=id;Fixed;Inst=" + all + "$");
    const Vector expected = Concatenate(Estimates(), StandardErrors());
    // The sum is saved now because the REGRESS command below overwrites the scalar.
    const double squares = Scalar("SUMSQDEV");
    // Two-stage fits are not nested in least squares fits, so no test compares their sums.
    EXPECT_THAT(Run("REGRESS;Lhs=ym;Rhs=x2,x1;Panel;Str=id;Inst=" + given + "$"),
                Not(HasSubstr("Test Statistics")));
    EXPECT_THAT(Concatenate(Estimates(), StandardErrors()), Near(expected)) << given;
    EXPECT_NEAR(Scalar("SUMSQDEV"), squares, 1e-8);
  }
  // Period effects are dummy variables that are their own instruments.
  Run("CREATE;d1=yr=2001;d2=yr=2002;d3=yr=2003;d4=yr=2004;d5=yr=2005$");
  // The year 2000 has no dummy variable, since six of them would add up to the constant that the
  // group effects already contain.
  const std::string periods = "d1,d2,d3,d4,d5";
  Run("2SLS;Lhs=ym;Rhs=x2,x1," + periods + ";Inst=z1,x1," + periods + ";Panel;Str=id;Fixed$");
  const Vector with_dummies =
      Concatenate(VectorView(Estimates()).first(2), VectorView(StandardErrors()).first(2));
  Run("REGRESS;Lhs=ym;Rhs=x2,x1;Panel;Str=id;Inst=z1;Period=yr$");
  // Only the slopes of x2 and x1 are comparable: one form goes on with the dummy coefficients, the
  // other with a constant.
  EXPECT_THAT(Concatenate(VectorView(Estimates()).first(2), VectorView(StandardErrors()).first(2)),
              Near(with_dummies));

  Run("REGRESS;Lhs=ym;Rhs=x2,x1;Panel;Str=id;Inst=z1;Keep=fit$");
  Run("REGRESS;Lhs=ym;Rhs=x2,x1;Panel;Str=id;Inst=z1;Keep=only;Output=5$");
  EXPECT_THAT(Variable("ONLY"), Near(Variable("FIT")));
}

TEST_F(PanelRegression, AnalysisOfVariance) {
  const std::string table = Squeezed(Run("REGRESS;Lhs=ym;Rhs=one;Panel;Str=id$"));
  EXPECT_THAT(table, HasSubstr("F ratio 10.05324"));
  EXPECT_THAT(table, HasSubstr("Stratification Variable ID\n"));
  // Here the scalar is the sum of squares between groups, and SSQRD is the mean square within
  // them: 391.1286978 / 28 / 1.389491082 = 10.05324, the F ratio above.
  EXPECT_NEAR(Scalar("SUMSQDEV"), 391.1286978, 1e-6);
  EXPECT_NEAR(Scalar("SSQRD"), 1.389491082, 1e-8);
  // Index 48 is a missing row of group 9, yet it receives the group mean, which is the value of
  // the one valid row at index 49. Index 18 is in group 4, which has no mean, so it is marked as
  // missing.
  EXPECT_EQ(Variable("GRPMEANS")[48], Variable("Y")[49]);
  EXPECT_EQ(Variable("GRPMEANS")[18], -999);
  // ;Pds= has no variable of the user's.
  EXPECT_THAT(Squeezed(Run("REGRESS;Lhs=y;Rhs=one;Panel;Pds=6$")),
              HasSubstr("Stratification Variable _STRATUM\n"));
  // SKIP leaves each variable its own rows.
  const std::string both = Squeezed(Run("SKIP$ \n DSTAT;Rhs=ym,x1;Panel;Str=id$"));
  EXPECT_THAT(both, HasSubstr("Sample N = 146"));
  char mean[32];
  // Dividing by all 180 rows tells the two treatments apart: a sample common to both variables
  // would average X1 over the 146 rows where YM is present.
  std::snprintf(mean, sizeof mean, "X1\nMean %.5f", Sum(Variable("X1")) / 180);
  EXPECT_THAT(both, HasSubstr(mean));
  EXPECT_THAT(both, HasSubstr("Sample N = 180"));
  Run("SETPANEL;Group=id;Pds=ti$ \n DSTAT;Rhs=y,f;Panel$");
  EXPECT_THAT(output(), HasSubstr("Between (means)"));
  EXPECT_THAT(output(), HasSubstr("F       | There is no within group variation"));
  // Statistics that only the plain form gives are refused as such, and nothing is shown.
  // ;Plot and ;Quantiles mean something to other models, and are refused all the same.
  for (const std::string statistic : {"BOX", "PLOT", "QUANTILES"}) {
    EXPECT_THAT(Errors("DSTAT;Rhs=y;" + statistic + ";Panel$"), ElementsAre(999)) << statistic;
    // The message shortens the name to three letters, so PLOT is reported as ;PLO.
    EXPECT_THAT(output(), HasSubstr("The specification ;" + statistic.substr(0, 3) +
                                    " is not available with DSTAT;Panel."));
    EXPECT_THAT(output(), Not(HasSubstr("Between (means)")));
  }
  EXPECT_THAT(Errors("DSTAT;Rhs=y;Foo;Panel$"), ElementsAre(999));
  EXPECT_THAT(output(), HasSubstr("The specification ;FOO is not recognized."));

  // The table names the user's group variable, however the rows lie.
  EXPECT_THAT(Squeezed(Run("REGRESS;Lhs=y;Rhs=one;Panel$")),
              HasSubstr("Stratification Variable ID\n"));
  // With the rows scattered the groups have to be gathered internally, and the table must still be
  // labelled ID and not _STRATUM.
  SortByYear();
  EXPECT_THAT(Squeezed(Run("REGRESS;Lhs=y;Rhs=one;Panel;Str=id$")),
              HasSubstr("Stratification Variable ID\n"));
}

TEST_F(PanelRegression, DynamicModelNeverLagsAcrossAGap) {
  const std::string model = "REGRESS;Lhs=ym;Rhs=x1,x2,one;Panel;Str=id;DPD;Start=1,1,1,0;Ztype=0,A";
  Run(model + ";Keep=fit$");
  const Vector by_place = Estimates();
  // The prediction needs the lagged value at index 13, which is missing, although index 14 has a
  // value of its own.
  EXPECT_EQ(Variable("FIT")[14], -999);  // Row 13 has no y.
  // The rejected rows are 24, 42, 54, 84, 126 and 168, each the last of its group. Removing them
  // leaves the other rows at their places but makes the groups unequal, and ;Date then supplies
  // the periods.
  Run("REJECT;yr=2005&ym=-999$ \n" + model + ";Date=yr,2000-2005$");
  EXPECT_THAT(Estimates(), Near(by_place));
}

TEST_F(PanelRegression, APerfectFitNamesItsRegressionAboveError223) {
  Run("CREATE;exact=x1+f$");
  // The slope of x1 and the group constants, which contain f, reproduce exact without error, so no
  // residual variance is left.
  EXPECT_THAT(Errors("REGRESS;Panel;Lhs=exact;Rhs=x1;Pds=6$"), ElementsAre(223));
  EXPECT_THAT(output(), HasSubstr("\nOne Way LSDV Regression\nError    223: Any regression"));
}

// A model that could not be set up leaves 5, and DSTAT;Panel tells of each variable as a model of
// its own, though the one before it has shown its results.
TEST_F(PanelRegression, ExitCodeTellsHowFarTheModelCame) {
  Run("CREATE;c=1$");
  const std::tuple<std::string, std::vector<int>, double> cases[] = {
      {"REGRESS;Panel;Lhs=y;Rhs=one,x1;Pds=7", {603}, 5},
      {"REGRESS;Panel;Lhs=y;Rhs=one,x1,x1;Pds=6", {131}, 2},
      {"DSTAT;Rhs=y,c;Panel;Pds=6", {792}, 5},
      {"DSTAT;Rhs=y,x1;Panel;Pds=6", {}, 0},
  };
  for (const auto& [command, errors, status] : cases) {
    // A successful regression comes first so that the code read below is the one set by the
    // command under test, not one left by the previous case.
    Run("REGRESS;Lhs=y;Rhs=one,x1$");
    EXPECT_EQ(Errors(command + "$"), errors) << command;
    EXPECT_EQ(Scalar("EXITCODE"), status) << command;
  }
}

TEST_F(PanelRegression, Errors) {
  // These variables break one rule each: zero has no weight in the year 2000, and late gives group
  // 2 the year 2004 twice and 2003 never. The next command puts a missing value in sizes at row 7,
  // the first row of group 2.
  Run("CREATE;exact=x1+f;zero=w*(yr>2000);late=yr+(id=2)*(yr=2003);sizes=6;nil=0$");
  Run("CREATE;If(_Obsno=7)sizes=-999$");
  const std::string y = "REGRESS;Panel;Lhs=y;Rhs=one,x1;";
  const std::pair<std::string, int> cases[] = {
      {y + "Pds=7", 603},
      {y + "Pds=6;Str=id", 725},
      {y + "Pds=180", 31},
      {y + "Pds=1", 323},
      {y + "Pds=id", 352},
      {y + "Pds=nil", 352},
      {y + "Pds=sizes", 605},
      {y + "Str=ym", 605},
      {y + "Pds=7;Reorder", 726},
      {y + "Pds=6;Wts=zero", 1100},
      {y + "Pds=6;Wts=w;Rho=.5", 608},
      {y + "Pds=6;Period=yr;Rho=.5", 424},
      {y + "Pds=6;Period=ym", 610},
      {y + "Pds=6;Inst=z1", 331},
      {y + "Pds=90;Means", 626},
      {y + "Pds=6;Random;Var=1,0", 249},
      {y + "Pds=6;Random;Hfn=yr", 611},
      {y + "Pds=6;Random;H&T=1,0,1,0,1,1", 609},
      {y + "Pds=6;DPD;Start=2,1,1,0", 634},
      {y + "Str=id;DPD;Ztype=P", 635},
      {y + "Pds=6;DPD;Date=late,2000-2005", 636},
      {y + "Pds=3;DPD", 636},
      {"REGRESS;Panel;Lhs=y;Rhs=x1,f,exact;Pds=6", 131},
      {"REGRESS;Panel;Lhs=exact;Rhs=x1;Pds=6", 223},
      {"REGRESS;Panel;Lhs=f;Rhs=one;Pds=6", 792},
      {"FE2SLS;Lhs=y;Rhs=x1,x2;Inst=x1;Pds=6", 704},
      {"FE2SLS;Lhs=one;Rhs=x1;Inst=z1;Pds=6", 1101},
      {"REFGLS;Lhs=ym;Rhs=x1;Inst=z1;Pds=6", 704},
  };
  for (const auto& [command, number] : cases) {
    // A command may report further errors besides the expected one, so the number only has to be
    // among them. The exit code may be 2 or 5, depending on how far the model came.
    EXPECT_THAT(Errors(command + "$"), Contains(number)) << command;
    EXPECT_GE(Scalar("EXITCODE"), 2) << command;
  }
  Errors(y + "Pds=3;DPD$");
  // Error 636 is also expected for repeated dates above, so the number alone would not show that
  // short groups were the reason.
  EXPECT_THAT(output(), HasSubstr("No group has the T(i) >= 4 periods that DPD needs."));
}

}  // namespace
}  // namespace rorode
