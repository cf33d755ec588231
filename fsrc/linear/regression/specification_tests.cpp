/*
 * Tests a finished least-squares fit by running further regressions on its residuals or on its
 * sample. Two of the tests give chi-squared statistics that are stored in the regression's
 * summary, while the Wu, additional-variable and Phillips-Perron functions return report lines and
 * leave the regression as it was. An auxiliary regression that cannot be solved comes back empty.
 * The summary tests are then left out, the Wu test is refused with a message, and the table of
 * additional variables shows a zero effect.
 */
#include "linear/regression/specification_tests.h"
#include "format/fitted_numbers.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "estimation/gather_sample.h"
#include "numerics/cross_products.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

constexpr size_t kTestBoxWidth = 71;

// An empty weight vector means that every weight is 1.
double WeightedProduct(VectorView a, VectorView b, VectorView weights) {
  return weights.empty() ? LongDot(a, b) : LongDot(a, ElementProduct(b, weights));
}

// Breusch and Pagan (1979): half the sum of squares that z explains of e²/(e'e/n) - 1.
std::optional<ChiSquaredTest> BreuschPaganTest(const RegressionTask& task, const LinearFit& fit,
                                               const SeriesList& z) {
  // The constant explains nothing of g, so it is not counted: ONE, A and B give 2 degrees. With
  // ONE alone there are 0 degrees and no test.
  const size_t degrees = z.size() - std::ranges::count(NamesOf(z), "ONE");
  const double variance = fit.sum_of_squares / task.sample.SumOfWeights();
  Vector g = ToVector(fit.residuals);
  // Dividing by the mean square gives g a mean of 0, so g'g is already its variation about the
  // mean. Residuals 1, -1, 2, -2 without weights have variance 2.5 and give g = -0.6, -0.6, 0.6,
  // 0.6.
  for (double& e : g) e = e * e / variance - 1;
  const std::optional<LinearFit> auxiliary = SolveLeastSquares(g, z, task.weights());
  if (!auxiliary || degrees == 0) return std::nullopt;
  // Rounding can leave this slightly negative when z explains nothing, hence the floor of 0 below.
  const double explained = WeightedProduct(g, g, task.weights()) - auxiliary->sum_of_squares;
  return ChiSquaredTest{0.5 * std::max(explained, 0.0), degrees};
}

// After Ramsey (1969): the Wald test that three powers of the fitted values do not explain e.
std::optional<ChiSquaredTest> ResetTest(const RegressionTask& task, const LinearFit& fit) {
  const size_t n = task.sample.size();
  Vector fitted = task.y() - fit.residuals;
  // The sizes are unsigned, so n - 4 below needs n > 4. Fitted values that are all 0 could not be
  // scaled.
  if (n <= 4 || LargestMagnitude(fitted) == 0) return std::nullopt;
  // With magnitudes of at most 1 the powers neither overflow nor differ wildly in size. Each power
  // changes only by a constant factor, which leaves the sums of squares alone.
  fitted *= 1 / LargestMagnitude(fitted);
  const Series one("ONE", Vector(n, 1.0));
  SeriesList powers = {one};
  Vector power = fitted;
  // The product is taken before the first append, so the list ends as the constant and the second,
  // third and fourth powers. The first power is never added.
  while (powers.size() < 4) {
    power = ElementProduct(power, fitted);
    powers.emplace_back("", power);
  }
  const std::optional<LinearFit> with = SolveLeastSquares(fit.residuals, powers);
  const std::optional<LinearFit> without = SolveLeastSquares(fit.residuals, {one});
  if (!with || !without) return std::nullopt;
  const FTest test =
      FTest::OfSumsOfSquares(without->sum_of_squares, with->sum_of_squares, 3, n - 4);
  // A Wald statistic is the F statistic times its numerator degrees: F = 2.5 becomes 7.5 with 3
  // degrees.
  return ChiSquaredTest{3 * test.statistic, 3};
}

// Fuller's (1976) 1%, 5% and 10% points, less their signs, without a constant, with one, and with a
// trend as well.
struct CriticalValues {
  // Inclusive, and the rows must ascend by it: 38 observations use the first row and 39 the
  // second.
  size_t up_to_observations;
  std::array<std::array<double, 3>, 3> tau;
  std::array<std::array<double, 3>, 3> rho;
};

// clang-format off
constexpr CriticalValues kDickeyFullerTable[] = {
    {38,       {{{2.66, 1.95, 1.60}, {3.75, 3.00, 2.63}, {4.38, 3.60, 3.24}}},
               {{{11.9,  7.3,  5.3}, {17.2, 12.5, 10.2}, {22.5, 17.9, 15.6}}}},
    {75,       {{{2.62, 1.95, 1.61}, {3.58, 2.93, 2.60}, {4.15, 3.50, 3.18}}},
               {{{12.9,  7.7,  5.5}, {18.9, 13.3, 10.7}, {25.7, 19.8, 16.8}}}},
    {175,      {{{2.60, 1.95, 1.61}, {3.51, 2.89, 2.58}, {4.04, 3.45, 3.15}}},
               {{{13.3,  7.9,  5.6}, {19.8, 13.7, 11.0}, {27.4, 20.7, 17.5}}}},
    {375,      {{{2.58, 1.95, 1.62}, {3.46, 2.88, 2.57}, {3.99, 3.43, 3.13}}},
               {{{13.6,  8.0,  5.7}, {20.3, 14.0, 11.2}, {28.4, 21.3, 18.0}}}},
    {500,      {{{2.58, 1.95, 1.62}, {3.44, 2.87, 2.57}, {3.98, 3.42, 3.13}}},
               {{{13.7,  8.0,  5.7}, {20.5, 14.0, 11.2}, {28.9, 21.5, 18.1}}}},
    {SIZE_MAX, {{{2.58, 1.95, 1.62}, {3.43, 2.86, 2.57}, {3.96, 3.41, 3.12}}},
               {{{13.8,  8.1,  5.7}, {20.7, 14.1, 11.3}, {29.5, 21.8, 18.3}}}},
};
// clang-format on

void AddCriticalValues(ReportLines& box, size_t observations) {
  constexpr std::string_view kCases[] = {"1. y(t)=ry(t-1)+u(t)", "2. y(t)=a+ry(t-1)+u(t)",
                                         "4. y(t)=a+ry(t-1)+dt+u(t)"};
  // Finds the first row whose limit is not below the sample size. The last limit is SIZE_MAX, so a
  // row is always found and the dereference is valid.
  const CriticalValues& values = *std::ranges::lower_bound(kDickeyFullerTable, observations, {},
                                                           &CriticalValues::up_to_observations);
  box.AddLine("(26X,'------[Z(tau)]------+------[Z(rho)]------')");
  box.AddLine("('3 cases (models)',10X,'  99%    95%    90% | 99%    95%    90%')");
  for (size_t i = 0; i < std::size(kCases); ++i) {
    // The negation puts back the signs that the table leaves out: 2.93 is shown as -2.93.
    box.AddLine("(A25,3F7.2,'|',F6.2,2F7.2)", kCases[i], -VectorView(values.tau[i]),
                -VectorView(values.rho[i]));
  }
}

// The long-run variance of e, with Bartlett's weights.
double LongRunVariance(VectorView e, size_t lags) {
  // Without lags the result is the plain mean square.
  double sum = LongDot(e, e);
  for (size_t j = 1; j <= lags && j < e.size(); ++j) {
    // The factor 2 counts each autocovariance at both j and -j. The weights fall linearly, for 3
    // lags 0.75, 0.5 and 0.25, and the 1.0 keeps the division from being an integer one.
    sum += 2 * (1 - j / (lags + 1.0)) * LongDot(e.subspan(j), e.first(e.size() - j));
  }
  return sum / e.size();
}

}  // namespace

void AddSpecificationTests(const RegressionTask& task, Regression& regression) {
  // Residuals that are all 0 would make both tests divide by 0.
  if (regression.is_perfect()) return;
  const RegressionOptions& asked = *task.options.regression;
  RegressionSummary& summary = regression.summary;
  const TermList& own = asked.breusch_pagan_variables;
  // The test's own list goes before the variance variables of the heterogeneity options. If both
  // are empty, or the test is only implied by a White covariance, the regressors themselves serve
  // as z.
  const TermList& listed = own.empty() ? task.options.heterogeneity.variance : own;
  if (asked.breusch_pagan && !listed.empty()) {
    summary.breusch_pagan =
        BreuschPaganTest(task, regression.fit, GatherSeries(task.engine, task.sample, listed));
  } else if (asked.breusch_pagan || (summary.white_covariance && summary.has_constant &&
                                     summary.kind == LeastSquaresKind::Ordinary)) {
    summary.breusch_pagan = BreuschPaganTest(task, regression.fit, task.sample.x);
  }
  if (asked.reset_test) summary.reset = ResetTest(task, regression.fit);
}

// Adds the first-stage fitted values of the m suspect regressors to the k regressors and tests
// their coefficients jointly. With n = 100, k = 4 and m = 1 the statistic is F[1, 95].
ReportLines WuTestBox(const RegressionTask& task, const Regression& regression) {
  constexpr double kSmallestStatistic = 1e-5;
  const auto refuse = [&](std::string_view why) { Fail(task.engine, Message::WuTestRefused, why); };
  const EstimationSample& sample = task.sample;
  SeriesList suspects = sample.x;
  std::erase_if(suspects, [&](const Series& x) { return IsAmong(x, sample.z); });
  const size_t n = regression.summary.sample.observations;
  const size_t k = sample.x.size();
  const size_t m = suspects.size();
  // Later lines dereference and subtract what these checks guard, so refuse must not return.
  if (m == 0) refuse("All RHS variables are in INST list. Cannot test.");
  if (sample.z.size() < k) refuse("Not enough instruments provided for Wu test.");
  // Leaves at least 1 residual degree, and keeps the unsigned n - k - m from wrapping.
  if (k + m >= n) refuse("Insufficient observations in sample for Wu test");

  const std::optional<SeriesList> fitted =
      FirstStageFittedValues(suspects, sample.z, task.weights());
  if (!fitted) refuse("Instruments are collinear. Cannot compute Wu test.");
  const std::optional<LinearFit> augmented =
      SolveLeastSquares(task.y(), Joined(sample.x, *fitted), task.weights());
  if (!augmented) refuse("Instruments and X are collinear. Cannot do Wu test");
  FTest test = FTest::OfSumsOfSquares(regression.fit.sum_of_squares, augmented->sum_of_squares, m,
                                      n - k - m);
  // Keeps a difference that rounding has made 0 or negative out of the box and the p-value.
  test.statistic = std::max(test.statistic, kSmallestStatistic);

  ReportLines box = ReportLines::StartFramedBox(0, kTestBoxWidth);
  box.AddText("Wu test for exogeneity of variables in RHS that are not listed in");
  box.AddLine("('INST, beginning with ',A8,'. F[',I2,',',I7,'] = ',A10,'. P value')",
              suspects.front().name(), m, n - k - m, format::FormatToFit(test.statistic, 10, 3));
  box.AddLine("('for this F statistic is ',F6.4,'. (If < .05, reject exogeneity.)')",
              test.p_value());
  box.AddBoxRule();
  return box;
}

ReportLines AdditionalVariablesTable(const RegressionTask& task, const Regression& regression) {
  const RegressionSummary& summary = regression.summary;
  const VectorView weights = task.weights();
  const double unexplained = regression.fit.sum_of_squares;
  ReportLines table;
  table.AddText("Effects of additional variables on the regression below: -------------");
  table.AddText("Variable Coefficient  New R-sqrd  Chg.R-sqrd   Partial-Rsq   Partial F");
  for (const Series& z : task.sample.z) {
    // Only the part of z that the regressors do not explain can add anything.
    const std::optional<LinearFit> rest = SolveLeastSquares(z.values(), task.sample.x, weights);
    // A z that is among the regressors, or collinear with them, leaves only rounding error here.
    // Its row then shows zeros and an unchanged R-squared.
    const bool is_new =
        rest && rest->sum_of_squares > 1e-20 * WeightedProduct(z.values(), z.values(), weights);
    const double product =
        is_new ? WeightedProduct(rest->residuals, regression.fit.residuals, weights) : 0;
    // The slope of the old residuals on the unexplained part of z equals the coefficient z would
    // have in the enlarged regression, so that regression is never run.
    const double coefficient = is_new ? product / rest->sum_of_squares : 0;
    const double partial = coefficient * product / unexplained;
    // The partial R-squared is a share of what was left unexplained: 0.2 of it at an R-squared of
    // 0.5 adds 0.1 and gives 0.6.
    const double change = summary.standard_deviation > 0 ? partial * (1 - summary.r_squared) : 0;
    // The sums are in units of the old residual sum. A partial R-squared of 0.2 with 41 residual
    // degrees gives 0.2 / (0.8 / 40) = 10. The floor of 2 keeps at least 1 degree in the
    // denominator.
    const FTest test = FTest::OfSumsOfSquares(1, 1 - partial, 1,
                                              std::max<size_t>(summary.residual_degrees(), 2) - 1);
    table.AddLine("(A8,A12,2F12.4,F14.4,A12)", z.name(), format::FormatToFit(coefficient, 12, 4),
                  summary.r_squared + change, change, partial,
                  format::FormatToFit(test.statistic, 12, 3));
  }
  return table;
}

ReportLines PhillipsPerronBox(const RegressionTask& task, const Regression& regression,
                              size_t lags) {
  const LinearFit& fit = regression.fit;
  const size_t k = fit.coefficients.size();
  const double n = task.sample.size();
  Vector e = ToVector(fit.residuals);
  // Makes the squares of e add up to the weighted sum in the fit, so that the short-run and
  // long-run variances are comparable.
  if (task.sample.weighted()) e = ElementProduct(e, SquareRoots(task.weights()));
  const double short_run = fit.sum_of_squares / n;
  const double long_run = LongRunVariance(e, lags);
  // Relies on the lagged dependent variable being the last regressor; scale below is its diagonal
  // element.
  const double distance = fit.coefficients.back() - 1;
  const double scale = fit.inverse_moments(k - 1, k - 1);
  // With equal variances both corrections vanish, leaving n times the distance and the usual t
  // ratio. A coefficient of 0.9 with n = 100 then gives Z(rho) = -10, which is not beyond the 95%
  // point of -13.7 for the model with a constant.
  const double z_rho = n * distance - 0.5 * n * n * scale * (long_run - short_run);
  const double z_tau = distance * std::sqrt(short_run / (regression.variance * scale * long_run)) -
                       0.5 * n * (long_run - short_run) * std::sqrt(scale / long_run);

  ReportLines box = ReportLines::StartFramedBox(0, kTestBoxWidth);
  box.AddText("Phillips - Perron tests for unit root");
  box.AddLine("('Sample size  =',A,', Number of regressors =',I5)",
              format::FormatCount(task.sample.size(), 6), k);
  box.AddLine("('Sample statistics:        Z(tau) =',A11,' |Z(rho) =',A11)",
              format::FormatToFit(z_tau, 11, 4), format::FormatToFit(z_rho, 11, 4));
  AddCriticalValues(box, task.sample.size());
  box.AddBoxRule();
  return box;
}

}  // namespace rorode
