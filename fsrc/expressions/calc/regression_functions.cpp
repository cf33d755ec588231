// Functions of CALC that fit a regression: its fit measures, and the Dickey-Fuller test.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numeric>

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "expressions/binary_choice_checks.h"
#include "expressions/calc/call.h"
#include "expressions/functions/registry.h"
#include "expressions/sample_summary.h"
#include "format/fitted_numbers.h"
#include "numerics/probability/normal.h"
#include "numerics/regression/least_squares.h"

namespace rorode {
namespace {

using Call = const CalcCall&;

// The dependent variable and then the regressors, with namelists expanded.
TermList ModelVariables(Call call) {
  // Every argument adds its terms in order, so terms[0] is the dependent variable and the rest are
  // regressors. The callers rely on that order.
  TermList terms;
  for (size_t i = 0; i < call.size(); ++i) {
    if (!call[i].is_data())
      call.Fail(Message::CalcRegressionNotVariable,
                "REGRESSION function RSQ etc. has a nonvariable in it.");
    terms.insert(terms.end(), call[i].terms.begin(), call[i].terms.end());
  }
  // The count is taken before constants are removed, so a model of Y and the constant passes and
  // comes back as Y alone.
  if (terms.size() < 2)
    call.Fail(Message::CalcCheckNeedsModel, "CHK function needs both RHS and LHS of a model.");
  // The search starts at the second term, so a constant in first place stays. CheckEstimable tests
  // for that case. Regress puts back a constant of its own.
  terms.erase(std::remove_if(terms.begin() + 1, terms.end(), std::mem_fn(&Term::is_one)),
              terms.end());
  return terms;
}

// ---- Fit measures of the regression on a constant and the regressors.

struct SumsOfSquares {
  double n;
  double degrees_of_freedom;
  double total;
  double residual;
};

// Fits the regression afresh on each call; the small functions below derive their measures from
// the sums it returns.
SumsOfSquares Regress(Call call) {
  TermList terms = ModelVariables(call);
  terms.push_back(VariableId::One);
  const size_t n = call.sample().size();
  // The terms here are the dependent variable, the regressors and the constant, one more than the
  // coefficients. With two regressors there are 4 terms and 3 coefficients, so the sample needs at
  // least 5 rows.
  if (terms.size() >= n) call.Fail(Message::InsufficientDegreesOfFreedom);
  const std::vector<Vector> columns = call.CompleteCases(terms);
  // A column shorter than the sample means that rows with missing values were left out. The fit is
  // refused rather than made on fewer rows.
  if (columns[0].size() < n)
    call.Fail(Message::CalcRegressionMissingValues,
              "CALC Computing RSQ, ESS, ... found missing values.");

  // These are views into columns, which must therefore outlive the fit.
  const std::vector<VectorView> x(columns.begin() + 1, columns.end());
  const LeastSquaresFit fit =
      ComputeLeastSquares({.x = x, .y = columns[0], .y_may_be_constant = true});
  if (!fit.has_coefficients()) call.Fail(Message::RegressorsCollinear);
  // Multiplying the variance by n - 1 gives back the sum of squares about the mean: for the values
  // 1 to 5, 2.5 * 4 = 10.
  const auto count = static_cast<double>(n);
  return {count, fit.degrees_of_freedom, Summarize(columns[0]).variance * (count - 1.0),
          fit.sum_of_squares};
}

// A floor under the residual sum, used where a perfect fit would otherwise give a standard error
// of zero or the logarithm of zero.
constexpr double kSmallestResidualSum = 1e-10;

double TotalSum(Call call) { return Regress(call).total; }
double ResidualSum(Call call) { return Regress(call).residual; }

double ExplainedSum(Call call) {
  const SumsOfSquares sums = Regress(call);
  return sums.total - sums.residual;
}

double RSquared(Call call) {
  const SumsOfSquares sums = Regress(call);
  return 1.0 - sums.residual / sums.total;
}

double StandardError(Call call) {
  const SumsOfSquares sums = Regress(call);
  // The divisor is the degrees of freedom, whereas LogLikelihood divides the same floored sum by
  // n, as maximum likelihood does.
  return std::sqrt(std::max(sums.residual, kSmallestResidualSum) / sums.degrees_of_freedom);
}

double LogLikelihood(Call call) {
  const SumsOfSquares sums = Regress(call);
  const double variance = std::max(sums.residual, kSmallestResidualSum) / sums.n;
  // The normal log likelihood with the variance replaced by its estimate, which reduces the sum of
  // squared standardized residuals to n. A variance of 1 leaves about -1.419 per observation, so
  // -141.9 for 100.
  return -sums.n * (kLogRootTwoPi + 0.5 + 0.5 * std::log(variance));
}

// ---- Binary outcomes.

// 1 if the model cannot be estimated. The outcome stands first or, if only that is binary, last.
double CheckEstimable(Call call) {
  const TermList terms = ModelVariables(call);
  const std::vector<Vector> values = call.CompleteCases(terms);
  // When both the first and the last variable are binary, the first is the outcome. A constant in
  // first place cannot be the outcome, so the last term is taken.
  const bool stands_last = terms[0].is_one() || (!IsBinary(values[0]) && IsBinary(values.back()));
  const size_t outcome = stands_last ? terms.size() - 1 : 0;
  std::vector<NamedColumn> regressors;
  // The indexes of terms and values run in parallel, so a regressor is skipped in this loop rather
  // than erased from either list.
  for (size_t k = 0; k < terms.size(); ++k) {
    if (k != outcome && !terms[k].is_one())
      regressors.push_back({call.NameOf(terms[k]), values[k]});
  }
  const NamedColumn y{call.NameOf(terms[outcome]), values[outcome]};
  // The check answers true for a usable model, and the result is inverted here to give CALC 0 for
  // success.
  return CheckBinaryDependent(call.engine(), y, regressors) ? 0.0 : 1.0;
}

double FitMeasures(Call call) {
  if (!call[0].is_variable() || !call[1].is_variable()) call.Fail(Message::CalcBadArguments);
  const std::vector<Vector> values = call.CompleteCases({call[0].variable(), call[1].variable()});
  const std::string heading =
      format::Text("('Observed = ',A8,' Fitted = ',A8)", call[0].name, call[1].name);
  // The result of this function is the printed report; the 0 returned afterwards only gives CALC a
  // number.
  ReportBinaryFitMeasures(call.engine(), heading, values[0], values[1], std::nullopt);
  return 0.0;
}

// ---- The augmented Dickey-Fuller test: dy(t) on y(t-1), lags of dy, and deterministic terms.

struct DickeyFullerModel {
  std::string_view name;
  // MacKinnon (2010): the critical values at 1%, 5% and 10% as polynomials in 1 / T.
  std::array<std::array<double, 4>, 3> critical_values;
};

// In the order of the number of deterministic terms.
constexpr DickeyFullerModel kDickeyFullerModels[] = {
    {"Random walk",
     {{{-2.56574, -2.2358, -3.627, 0.0},
       {-1.94100, -0.2686, -3.365, 31.223},
       {-1.61682, 0.2656, -2.714, 25.364}}}},
    {"Random walk with drift",
     {{{-3.43035, -6.5393, -16.786, -79.433},
       {-2.86154, -2.8903, -4.234, -40.040},
       {-2.56677, -1.5384, -2.809, 0.0}}}},
    {"Random walk with drift and trend",
     {{{-3.95877, -9.0531, -28.428, -134.155},
       {-3.41049, -4.3904, -9.036, -45.374},
       {-3.12705, -2.5856, -3.925, -22.380}}}},
};

// The coefficients are those of y(t-1), the lagged differences, the constant and the trend.
LeastSquaresFit FitDickeyFuller(VectorView y, size_t lags, size_t deterministic) {
  Vector change(y.size());
  // The first element written is y[0] itself, not a difference. Starting at lags + 1 keeps it out
  // of every column, since the deepest lag begins at change[1].
  std::adjacent_difference(y.begin(), y.end(), change.begin());
  const size_t first = lags + 1;
  // With 10 values and 2 lags, first is 3 and count is 7: the dependent variable is change[3..9],
  // the level is y[2..8], and the lags are change[2..8] and change[1..7].
  const size_t count = y.size() - first;
  // Both columns are built even if unused, and must live until the fit because x holds only views.
  const Vector constant(count, 1.0);
  Vector trend(count);
  std::iota(trend.begin(), trend.end(), 1.0);

  std::vector<VectorView> x{y.subspan(first - 1, count)};
  for (size_t j = 1; j <= lags; ++j) x.push_back(VectorView(change).subspan(first - j, count));
  if (deterministic >= 1) x.push_back(constant);
  if (deterministic >= 2) x.push_back(trend);
  return ComputeLeastSquares(
      {.x = x, .y = VectorView(change).subspan(first), .y_may_be_constant = true});
}

double ReportDickeyFullerTest(Call call, size_t lags, size_t deterministic) {
  const auto fail = [&](std::string_view text) { call.Fail(Message::DickeyFullerRefused, text); };
  const SharedColumn y = call.Values(call[0].variable());
  // Differences and lags pair neighbouring values, so a missing one cannot simply be dropped
  // without joining periods that are not adjacent.
  if (HasMissing(y, call.missing())) {
    ReportNumberedMessage(call.engine(), Message::MatrixMissingData);
    fail("Could not compute ADF. See previous diagnostic");
  }
  // Leaves more rows than coefficients. With 2 lags and a trend at least 9 values are needed,
  // giving 6 rows for 5 coefficients. It also keeps the unsigned count in FitDickeyFuller from
  // wrapping.
  if (y.size() <= 2 * (lags + 1) + deterministic) {
    fail("Sample has too few observations to carry out test.");
  }
  const LeastSquaresFit fit = FitDickeyFuller(y, lags, deterministic);
  if (!fit.has_coefficients()) fail("Moment matrix for ADF (regression) test is singular");
  // The standard error divides gamma below, so it must not be zero.
  if (fit.variance <= 0.0) fail("Perfect fit in ADF regression equation. EstVar[c]=0.");
  // Skips the coefficient of y(t-1) and sums just the lagged differences. The sum is 0 without
  // lags, and must stay below 1 because 1 - persistence is a divisor in the bias statistic.
  const auto of_lags = fit.coefficients.begin() + 1;
  const double persistence = std::accumulate(of_lags, of_lags + lags, 0.0);
  if (persistence >= 1.0) fail("Unstable equation in lagged differences. Sum is >= 1");

  const double gamma = fit.coefficients[0];
  const double error = std::sqrt(fit.Covariance()(0, 0));
  const double t = fit.sum_of_weights;
  const DickeyFullerModel& model = kDickeyFullerModels[deterministic];
  Vector critical;
  for (const auto& c : model.critical_values) {
    // Evaluates c0 + c1/T + c2/T^2 + c3/T^3 in nested form. For the 5% value with drift and T =
    // 100 this is -2.86154 - 0.02890 - 0.00042 - 0.00004 = -2.8909.
    critical.push_back(c[0] + (c[1] + (c[2] + c[3] / t) / t) / t);
  }
  ReportLines report;
  report.AddLine("(59('-'),/,'Augmented Dickey-Fuller test for a unit root in ',A8)", call[0].name);
  report.AddLine("(59('-'),/,'Model: ',A)", model.name);
  report.AddLine("('Lagged differences =',A,8X,'Observations used =',A)",
                 format::FormatCount(lags, 3),
                 format::FormatCount(static_cast<std::size_t>(std::llround(t)), 9));
  report.AddLine("('Coefficient on y(t-1) in the equation for dy(t) =',A10)",
                 format::FormatToFit(gamma, 10, 5));
  report.AddLine("('Its standard error',30X,'=',A10)", format::FormatToFit(error, 10, 5));
  report.AddLine("('Normalized bias statistic, DF(gamma)',12X,'=',A10)",
                 format::FormatToFit(t * gamma / (1.0 - persistence), 10, 3));
  report.AddLine("('t statistic, DF(tau)',28X,'=',A10)", format::FormatToFit(gamma / error, 10, 5));
  report.AddLine("('Critical values of DF(tau): 1%',A6,'   5%',A6,'   10%',A6)",
                 format::FormatSpacedToFit(critical[0], 6, 2),
                 format::FormatSpacedToFit(critical[1], 6, 2),
                 format::FormatSpacedToFit(critical[2], 6, 2));
  // The test is one-sided: only a statistic below the 5% value, which is negative, rejects the
  // unit root.
  report.AddLine("('A unit root is ',A,'rejected at the 5% level.',/,59('-'))",
                 gamma / error < critical[1] ? "" : "not ");
  call.out().FlushReportLines(report);
  return gamma / error;
}

double DickeyFuller(Call call) {
  if (call.size() != 3 || !call[0].is_variable()) {
    call.Fail(Message::DickeyFullerRefused, "ADF(.) needs 3 settings: Variable,Type,#lags.");
  }
  // Rounding comes before the range checks, so a type of 2.9999 counts as 3.
  const double type = std::round(call.number(1));
  const double lags = std::round(call.number(2));
  if (type < 1.0 || type > 3.0) {
    call.Fail(Message::DickeyFullerRefused, "ADF, type must = 1 (r.w), 2(drift), or 3(trend).");
  }
  // Checked while still a double, because converting a negative number to size_t would be
  // undefined.
  if (lags < 0.0 || lags > 10.0) {
    call.Fail(Message::DickeyFullerRefused, "Lags for ADF test must be one of 0,1,2,...,10");
  }
  // Types 1 to 3 become 0 to 2, which is both the number of deterministic terms and the index into
  // kDickeyFullerModels.
  return ReportDickeyFullerTest(call, static_cast<size_t>(lags), static_cast<size_t>(type) - 1);
}

constexpr Function kFunctions[] = {
    {"RSQ", kInCalc, RSquared},        {"XSS", kInCalc, ExplainedSum},
    {"ESS", kInCalc, ResidualSum},     {"TSS", kInCalc, TotalSum},
    {"SER", kInCalc, StandardError},   {"LIK", kInCalc, LogLikelihood},
    {"CHK", kInCalc, CheckEstimable},  {"FIT", kInCalc, FitMeasures, 2},
    {"ADF", kInCalc, DickeyFuller, 3},
};

}  // namespace

// The span refers to a constant table with static storage, so it stays valid for the whole run.
std::span<const Function> CalcRegressionFunctions() { return kFunctions; }

}  // namespace rorode
