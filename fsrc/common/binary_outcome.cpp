/*
 * Prints measures of fit for a 0/1 outcome with given probabilities, and looks for regressors that
 * split the zeros from the ones. For the fit, the outcome is first checked to be binary and to
 * vary; one pass over the data then gathers sums from which the measures are computed. For
 * separation, the range of each regressor among the zeros is compared with its range among the
 * ones. Output is collected in a ReportLines box and flushed when the box is complete.
 */
#include "common/binary_outcome.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

constexpr int kNotBinary = 461;
// The box is 42 characters wide, and the formats of its lines must add up to that: a measure takes
// 2 + 29 + 1 + 9 + 1.
constexpr std::string_view kRule = "+----------------------------------------+";

bool IsBinary(VectorView outcome, double tolerance) {
  return std::ranges::all_of(
      outcome, [&](double y) { return std::min(std::abs(y), std::abs(1 - y)) <= tolerance; });
}

struct FitSums {
  double log_likelihood = 0;
  double squared_error = 0;
  double probability_of_outcome = 0;
  double probability_of_ones = 0;   // P(y = 1), summed over the ones
  double probability_of_zeros = 0;  // and over the zeros
};

FitSums SumOver(const FittedOutcome& fitted) {
  FitSums sums;
  for (size_t i = 0; i < fitted.outcome.size(); ++i) {
    const double y = fitted.outcome[i];
    const double given = fitted.probability[i];
    // Probabilities of 0 or 1, or beyond, are moved just inside the interval, so that neither
    // logarithm below is infinite. The other sums use the moved value too.
    const double p = given <= 0 ? 1e-9 : given >= 1 ? 1 - 1e-9 : given;
    sums.log_likelihood += y * std::log(p) + (1 - y) * std::log1p(-p);
    sums.squared_error += (y - p) * (y - p);
    sums.probability_of_outcome += y * p + (1 - y) * (1 - p);
    sums.probability_of_ones += y * p;
    sums.probability_of_zeros += (1 - y) * p;
  }
  return sums;
}

// Needs 0 < ones < n: otherwise l0 takes the logarithm of zero, and several measures divide by
// zero.
void AddMeasures(ReportLines& box, const FittedOutcome& fitted, double n, double ones) {
  const FitSums sums = SumOver(fitted);
  const double zeros = n - ones;
  const double l = sums.log_likelihood;
  // The log likelihood of a model with only a constant, whose fitted probability is the share of
  // ones. For 4 ones in 10 it is 4 ln 0.4 + 6 ln 0.6 = -6.73.
  const double l0 = ones * std::log(ones / n) + zeros * std::log(zeros / n);
  const double mcfadden = 1 - l / l0;
  const double d = n / (2 * l0);
  const double k = static_cast<double>(fitted.parameters.value_or(0));
  const auto add = [&](std::string_view label, double value, bool known = true) {
    // Without a parameter count k is 0, and the two criteria that depend on it print as Unknown
    // instead of a misleading number.
    if (!known) return box.AddLine("('| ',A29,'=  Unknown|')", label);
    box.AddLine("('| ',A29,'=',F9.5,'|')", label, value);
  };
  box.AddText("| Log Likelihood Functions for BC Model  |");
  box.AddText("|              P=0.50    P=N1/N   P=Model|");
  box.AddLine("('| LogL =',F13.2,2F10.2,'|')", -n * std::numbers::ln2, l0, l);
  box.AddText(kRule);
  box.AddText("| Fit Measures based on Log Likelihood   |");
  add("McFadden = 1-(L/L0)", mcfadden);
  add("Estrella = 1-(L/L0)^(-2L0/n)", 1 - std::pow(l / l0, -2 * l0 / n));
  // Equals 1 - exp(-2(l - l0)/n); expm1 keeps its digits when l is close to l0.
  add("R-squared (ML)", -std::expm1(-2 * (l - l0) / n));
  add("Akaike Information Crit.", 2 * (k - l) / n, fitted.parameters.has_value());
  add("Schwartz Information Crit.", (k * std::log(n) - 2 * l) / n, fitted.parameters.has_value());
  box.AddText(kRule);
  box.AddText("| Fit Measures Based on Model Predictions|");
  // The divisor is the sum of squares of the outcome about its mean: for 4 ones in 10, 4 * 6 / 10
  // = 2.4.
  add("Efron", 1 - sums.squared_error / (ones * zeros / n));
  add("Ben Akiva and Lerman", sums.probability_of_outcome / n);
  add("Veall and Zimmerman", mcfadden * (d - 1) / (d - mcfadden));
  add("Cramer", sums.probability_of_ones / ones - sums.probability_of_zeros / zeros);
  box.AddText(kRule);
}

// Starts inverted, so that the first value sets both ends and a group not yet seen overlaps
// nothing.
struct Range {
  double low = 1e20;
  double high = -1e20;
};

// The gap between the values of x among the zeros and among the ones, if there is one.
std::optional<Range> SeparatingGap(VectorView outcome, VectorView x) {
  Range zeros;
  Range ones;
  for (size_t i = 0; i < x.size(); ++i) {
    Range& range = outcome[i] > 0.5 ? ones : zeros;
    range = {std::min(range.low, x[i]), std::max(range.high, x[i])};
    // Ranges only grow, so an overlap is final and the scan can stop. The comparisons are strict:
    // ranges that merely touch, such as zeros in 1 to 2 and ones in 2 to 3, still count as
    // separated, with a gap from 2 to 2.
    if (ones.low < zeros.high && ones.high > zeros.low) return std::nullopt;
  }
  // The first case has the ones above the zeros, the second the ones below or both groups at one
  // same value.
  return ones.high > zeros.low ? Range{zeros.high, ones.low} : Range{ones.high, zeros.low};
}

}  // namespace

void ReportBinaryFitMeasures(Engine& engine, const FittedOutcome& fitted) {
  if (engine.run().IsReplicatePass()) return;
  if (!IsBinary(fitted.outcome, 1e-6)) {
    return ReportNumberedMessage(engine, Message::ProbitDataMiscoded);
  }
  const size_t count = fitted.outcome.size();
  const double n = static_cast<double>(count);
  // Outcomes may be off by the tolerance, so the sum is rounded to a whole count.
  const double ones = std::round(Sum(fitted.outcome));
  // Also catches an empty sample, which passes the binary check with a count of 0. AddMeasures
  // relies on this test.
  if (ones < 1 || ones >= n) return ReportNumberedMessage(engine, Message::DependentHasNoVariation);

  ReportLines box;
  box.AddText(kRule);
  box.AddText("| Fit Measures for Binomial Choice Model |");
  if (fitted.parameters) {
    box.AddLine("('| ',A8,' model for variable ',A8,3X,'|')", fitted.source, fitted.outcome_name);
  } else {
    box.AddLine("('| Observed = ',A8,' Fitted = ',A8,'  |')", fitted.outcome_name, fitted.source);
  }
  box.AddText(kRule);
  box.AddText("|                 Y=0       Y=1     Total|");
  box.AddLine("('| Proportions',F8.5,2F10.5,'|')", 1 - ones / n, ones / n, 1.0);
  box.AddLine("('| Sample Size',I8,2I10,'|')", std::llround(n - ones), std::llround(ones), count);
  box.AddText(kRule);
  AddMeasures(box, fitted, n, ones);
  engine.out().FlushReportLines(box);
}

bool ReportSeparation(Engine& engine, std::string_view outcome_name, VectorView outcome,
                      std::span<const std::string> names, std::span<const VectorView> regressors) {
  constexpr std::string_view kWideRule = "('+',67('-'),'+')";
  bool separated = false;
  for (size_t j = 0; j < regressors.size(); ++j) {
    // The constant has the same value in both groups, which SeparatingGap would report as touching
    // ranges.
    if (names[j] == "ONE") continue;
    const std::optional<Range> gap = SeparatingGap(outcome, regressors[j]);
    if (!gap) continue;
    separated = true;
    ReportLines box;
    box.AddLine(kWideRule);
    box.AddLine("('| The binary choice model is not estimable if it contains',1X,A8,'  |')",
                names[j]);
    box.AddLine("('| Separating the sample into values of ',A8,' above and below any |')",
                names[j]);
    box.AddLine("('| value between ',F9.2,' and ',F9.2,' divides the full sample of  |')", gap->low,
                gap->high);
    box.AddLine("('| observations on ',A8,' perfectly into zeros and ones.           |')",
                outcome_name);
    box.AddLine(kWideRule);
    engine.out().FlushReportLines(box);
  }
  return separated;
}

bool CheckBinaryDependent(Engine& engine, std::string_view outcome_name, VectorView outcome,
                          std::span<const std::string> names,
                          std::span<const VectorView> regressors) {
  // The check comes first because SeparatingGap sorts observations by a plain cut at 0.5, which
  // would put any other value in one of the groups.
  if (IsBinary(outcome, 1e-4)) {
    return ReportSeparation(engine, outcome_name, outcome, names, regressors);
  }
  ReportNumberedMessage(engine, kNotBinary, "LHS variable for binary choice model is not binary!");
  return true;
}

}  // namespace rorode
