// The Kolmogorov-Smirnov test of normality, and the biserial correlation.
#include <algorithm>
#include <cmath>

#include "common/output.h"
#include "common/report_lines.h"
#include "expressions/calc/call.h"
#include "expressions/functions/registry.h"
#include "expressions/sample_summary.h"
#include "format/fitted_numbers.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

struct CriticalValues {
  double at_95;
  double at_99;
};

// Interpolated in the usual table from 20 observations to 35, and asymptotic beyond.
CriticalValues KolmogorovCriticalValues(double n) {
  // Each piece starts where the one before it ends: at n = 25 the first gives 0.294 - 0.024 =
  // 0.27, the constant of the second. Nothing here bounds n from below, so KolmogorovSmirnov turns
  // away samples under 20 before it calls.
  if (n <= 25.0) return {0.294 - 0.0048 * (n - 20.0), 0.356 - 0.0072 * (n - 20.0)};
  if (n <= 30.0) return {0.27 - 0.006 * (n - 25.0), 0.32 - 0.006 * (n - 25.0)};
  if (n <= 35.0) return {0.24 - 0.002 * (n - 30.0), 0.29 - 0.004 * (n - 30.0)};
  return {1.36 / std::sqrt(n), 1.63 / std::sqrt(n)};
}

// Takes the values by copy because it sorts them, which leaves the caller's sample in its own
// order.
double DistanceFromNormal(Vector values, double mean, double deviation) {
  std::ranges::sort(values);
  const auto n = static_cast<double>(values.size());
  double distance = 0.0;
  for (size_t i = 0; i < values.size(); ++i) {
    // The empirical distribution jumps from i/n to (i+1)/n at the i-th sorted value, so the
    // distance is sought on both sides of the jump. With n = 20, i = 0 and a normal probability of
    // 0.03 the gaps are 0.03 and 0.05 - 0.03 = 0.02. Ties need no special case, since the outer
    // edges of their common jump give the larger gaps.
    const double gap = NormalCdf((values[i] - mean) / deviation) - static_cast<double>(i) / n;
    distance = std::max({distance, gap, 1.0 / n - gap});
  }
  return distance;
}

// (x) against the normal with its own moments, or (x, mean, standard deviation).
double KolmogorovSmirnov(const CalcCall& call) {
  if (!call[0].is_variable()) call.Fail(Message::CalcBadArguments);
  const Vector values = call.ValidValues(call[0].variable());
  if (values.size() < 20 || values.size() > 50'000) {
    call.Fail(Message::SpecificationRefused, "Sample must be in [20,50000] for K-S test");
  }
  const ColumnSummary summary = Summarize(values);
  // Tested on the sample's own deviation even when the call supplies one, so a constant variable
  // is refused either way.
  if (summary.standard_deviation < 1e-5) {
    call.Fail(Message::SpecificationRefused, "No variation in variable for K-S test.");
  }
  const double mean = call.size() == 3 ? call.number(1) : summary.mean;
  const double deviation = call.size() == 3 ? call.number(2) : summary.standard_deviation;
  if (deviation <= 0.0)
    call.Fail(Message::SpecificationRefused, "Positive sigma required for K-S test.");

  const double distance = DistanceFromNormal(values, mean, deviation);
  const CriticalValues critical = KolmogorovCriticalValues(static_cast<double>(values.size()));
  ReportLines report;
  report.AddLine("(38('-'),/,'Kolmogorov-Smirnov test of F(',A8,')')", call[0].name);
  report.AddLine("('vs. Normal[',A11,', ',A11,'^2]')", format::FormatToFit(mean, 11, 5),
                 format::FormatToFit(deviation, 11, 5));
  for (const auto& [label, value] : {std::pair{"K-S test statistic =", distance},
                                     {"95% critical value =", critical.at_95},
                                     {"99% critical value =", critical.at_99}}) {
    report.AddLine("('******* ',A20,A10)", label, format::FormatToFit(value, 10, 7));
  }
  report.AddLine("('Normality hyp. should',A4,' be rejected.',/,38('-'))",
                 distance <= critical.at_95 ? " not" : "");
  call.out().FlushReportLines(report);
  return distance;
}

double BiserialCorrelation(const CalcCall& call) {
  if (!call[0].is_variable() || !call[1].is_variable()) call.Fail(Message::CalcBadArguments);
  const std::vector<Vector> values = call.CompleteCases({call[0].variable(), call[1].variable()});
  const Vector& x = values[0];
  const Vector& dummy = values[1];
  if (!IsBinary(dummy))
    call.Fail(Message::SpecificationRefused, "D variable in BSR(x,d) must be binary.");
  const auto n = static_cast<double>(x.size());
  const double ones = Sum(dummy);
  // The sum counts the ones, and margins of a half separate whole counts: with n = 10 only 0 and
  // 10 are refused. Either would make the divisor of r zero.
  if (ones < 0.5 || ones > n - 0.5)
    call.Fail(Message::SpecificationRefused, "D is always 1 or always 0 in BSR(x,d)");
  const ColumnSummary summary = Summarize(x);
  // Three observations are the least whole number for which the n - 2 under the standard error is
  // positive.
  if (summary.variance <= 0.0 || n < 3.0) call.Fail(Message::CalcNotComputable);

  // It is the ordinary correlation of x with the dummy.
  double products = 0.0;
  // The dummy needs no centring, because the deviations of x from their mean add up to zero.
  for (size_t i = 0; i < x.size(); ++i) products += (x[i] - summary.mean) * dummy[i];
  // The sums of squares of x and of the dummy, multiplied under one root. Four ones among ten give
  // the dummy 4 * 6 / 10 = 2.4, the same as 4 * 0.36 + 6 * 0.16.
  const double scale = std::sqrt(summary.variance * (n - 1.0) * ones * (n - ones) / n);
  // Keeps a perfect fit, or rounding past 1, from making the error zero or the root of a negative
  // number.
  const double r = std::clamp(products / scale, -0.999999, 0.999999);
  const double error = std::sqrt((1.0 - r * r) / (n - 2.0));

  ReportLines report;
  report.AddLine("(45('-'),/,'Biserial correlation of ',A8,' and ',A8)", call[0].name,
                 call[1].name);
  report.AddLine("('Estimated correlation coefficient =',A8)", format::FormatToFit(r, 8, 5));
  report.AddLine("('Estimated standard error for bsr  =',A8)", format::FormatToFit(error, 8, 5));
  report.AddLine("('Estimated 95%conf. interval=(',A6,',',A6,')',/,45('-'))",
                 format::FormatToFit(r - 1.96 * error, 6, 4),
                 format::FormatToFit(r + 1.96 * error, 6, 4));
  call.out().FlushReportLines(report);
  return r;
}

constexpr Function kFunctions[] = {
    {"KST", kInCalc, KolmogorovSmirnov},
    {"BSR", kInCalc, BiserialCorrelation, 2},
};

}  // namespace

std::span<const Function> CalcDistributionTests() { return kFunctions; }

}  // namespace rorode
