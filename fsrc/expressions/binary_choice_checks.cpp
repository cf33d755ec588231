/*
 * Screens the data of a binary choice model before estimation, and reports how well a fitted one
 * predicts. The screening looks at one regressor at a time for a value that splits the zeros from
 * the ones. The fit measures take two passes: StartBinaryFit checks the outcomes and counts the
 * rows and the ones, and AddBinaryFitTerms then adds the terms of each block, dividing by those
 * counts, so the order matters. DescribeFit turns the finished sums into the box.
 */
#include "expressions/binary_choice_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "expressions/sample_summary.h"
#include "numerics/lanes.h"
#include "numerics/linear_algebra.h"
#include "numerics/parallel.h"

namespace rorode {
namespace {

// Starts out empty, with its ends the wrong way round, so that the first value sets both. An empty
// range cannot overlap another.
struct Range {
  double low = HUGE_VAL;
  double high = -HUGE_VAL;
};

// The gap between the regressor's values among the zeros and among the ones, if there is one.
std::optional<Range> FindSeparation(VectorView y, VectorView x) {
  std::array<Range, 2> ranges;
  for (size_t i = 0; i < y.size(); ++i) {
    // Index 0 holds the regressor's range among the zeros, and index 1 among the ones.
    Range& range = ranges[y[i] > 0.5];
    range = {std::min(range.low, x[i]), std::max(range.high, x[i])};
    // Ranges only widen, so an overlap once found is final and the remaining rows need no look.
    if (ranges[1].low < ranges[0].high && ranges[1].high > ranges[0].low) return std::nullopt;
  }
  const auto [zeros, ones] = ranges;
  // Zeros over 1 to 3 and ones over 5 to 8 give the gap 3 to 5. Ranges that merely touch, as 1 to
  // 3 and 3 to 6, count as separated too, with a gap of no width.
  if (ones.low >= zeros.high) return Range{zeros.high, ones.low};
  if (ones.high <= zeros.low) return Range{ones.high, zeros.low};
  return std::nullopt;
}

void ReportSeparation(Output& out, std::string_view y, std::string_view x, Range gap) {
  ReportLines box;
  box.AddLine("('+',67('-'),'+')");
  box.AddLine("('| The binary choice model is not estimable if it contains',1X,A8,'  |')", x);
  box.AddLine("('| Separating the sample into values of ',A8,' above and below any |')", x);
  box.AddLine("('| value between ',F9.2,' and ',F9.2,' divides the full sample of  |')", gap.low,
              gap.high);
  box.AddLine("('| observations on ',A8,' perfectly into zeros and ones.           |')", y);
  box.AddLine("('+',67('-'),'+')");
  out.FlushReportLines(box);
}

}  // namespace

// Adds the rows of a block in their order. Each row's terms are made four rows at a time, with
// no branch on its outcome, and summed in sums of this block's own.
RORODE_WIDE_VECTORS void AddBinaryFitTerms(VectorView y, VectorView probabilities, Block block,
                                           BinaryFitSums& sums) {
  // These must be the counts of the whole sample, not of the block, and set before the call: the
  // terms below are divided by them.
  const double n = sums.n;
  const double ones = sums.ones;
  const double zeros = n - ones;
  // The sums go on from what they hold already and are written back after the loop.
  double squared_errors = sums.squared_errors;
  double log_likelihood = sums.log_likelihood;
  double probability_of_outcome = sums.probability_of_outcome;
  double separation = sums.separation;
  for (size_t first = block.begin; first < block.end; first += kLanes) {
    // The last group of a block may have fewer rows than there are lanes.
    const size_t count = std::min(kLanes, block.end - first);
    Lanes p = LoadPartial(&probabilities[first], count);
    // A probability of exactly 0 or 1 would give the logarithm of 0 for an outcome on the other
    // side; it is moved 1e-9 inwards.
    p = p <= 0.0 ? Broadcast(1e-9) : p;
    p = p >= 1.0 ? Broadcast(0.999999999) : p;
    const auto is_one = LoadPartial(&y[first], count) > 0.5;
    // The probability given to what happened: with p = 0.8 it is 0.8 for a one and 0.2 for a zero.
    // The miss is then |y - p|, here 0.2 or 0.8.
    const Lanes of_outcome = is_one ? p : 1.0 - p;
    const Lanes miss = 1.0 - of_outcome;
    Lanes terms[4];
    terms[0] = miss * miss;
    terms[1] = Log(of_outcome);
    terms[2] = of_outcome / n;
    // Adds up to the mean probability among the ones less that among the zeros.
    terms[3] = is_one ? p / ones : -p / zeros;
    // The lanes are added one by one to keep the order of the rows, and those past the count are
    // left out.
    for (size_t lane = 0; lane < count; ++lane) {
      squared_errors += terms[0][lane];
      log_likelihood += terms[1][lane];
      probability_of_outcome += terms[2][lane];
      separation += terms[3][lane];
    }
  }
  sums.squared_errors = squared_errors;
  sums.log_likelihood = log_likelihood;
  sums.probability_of_outcome = probability_of_outcome;
  sums.separation = separation;
}

namespace {

// What StartBinaryFit needs to know of the outcomes.
struct OutcomeCounts {
  size_t others = 0;     // neither 0 nor 1, within 1e-6
  size_t not_whole = 0;  // not exactly 0 or 1
  size_t ones = 0;       // above one half

  // Joins the counts of separate blocks; being integers, they come out the same in any order.
  OutcomeCounts& operator+=(const OutcomeCounts& other) {
    others += other.others;
    not_whole += other.not_whole;
    ones += other.ones;
    return *this;
  }
};

ReportLines DescribeFit(std::string_view heading, const BinaryFitSums& sums,
                        std::optional<size_t> parameters) {
  const double n = sums.n;
  // Must lie strictly between 0 and 1, or the logarithms and ratios below break down.
  // ReportBinaryFitMeasures sees to that before the call.
  const double share = sums.ones / n;
  const double model = sums.log_likelihood;
  // The log-likelihood of a model with just a constant, which gives each row the share of ones.
  // With 25 ones in 100 rows it is 100 (0.25 ln 0.25 + 0.75 ln 0.75) = -56.23.
  const double restricted = n * (share * Log(share) + (1.0 - share) * LogOnePlus(-share));
  const double mcfadden = 1.0 - model / restricted;
  // Negative, as the restricted log-likelihood is: -0.889 in the example of 100 rows.
  const double delta = n / (2.0 * restricted);

  ReportLines box;
  const auto rule = [&] { box.AddLine("('+',40('-'),'+')"); };
  const auto measure = [&](std::string_view label, std::optional<double> value) {
    box.AddLine("('| ',A29,'=',A9,'|')", label,
                value ? format::Text("(F9.5)", *value) : std::string("  Unknown"));
  };
  // Per observation: 3 parameters, a log-likelihood of -40 and 100 rows give (2 * 3 + 80) / 100 =
  // 0.86 for a penalty of 2. If the number of parameters is not given, the box says Unknown.
  const auto criterion = [&](double penalty) -> std::optional<double> {
    if (!parameters) return std::nullopt;
    return (penalty * static_cast<double>(*parameters) - 2.0 * model) / n;
  };
  rule();
  box.AddText("| Fit Measures for Binomial Choice Model |");
  box.AddLine("('| ',A39,'|')", heading);
  rule();
  box.AddText("|                 Y=0       Y=1     Total|");
  box.AddLine("('| Proportions',F8.5,2F10.5,'|')", 1.0 - share, share, 1.0);
  box.AddLine("('| Sample Size',I8,2I10,'|')", std::lround(n - sums.ones), std::lround(sums.ones),
              std::lround(n));
  rule();
  box.AddText("| Log Likelihood Functions for BC Model  |");
  box.AddText("|              P=0.50    P=N1/N   P=Model|");
  // With a probability of one half, each row adds -ln 2, whatever its outcome.
  box.AddLine("('| LogL =',F13.2,2F10.2,'|')", -n * std::numbers::ln2, restricted, model);
  rule();
  box.AddText("| Fit Measures based on Log Likelihood   |");
  measure("McFadden = 1-(L/L0)", mcfadden);
  // The exponent -1 / delta equals -2 L0 / n, as in the label.
  measure("Estrella = 1-(L/L0)^(-2L0/n)", 1.0 - std::pow(model / restricted, -1.0 / delta));
  // This is 1 - exp(-2 (L - L0) / n); expm1 keeps its digits when the two log-likelihoods are
  // close.
  measure("R-squared (ML)", -std::expm1(-2.0 * (model - restricted) / n));
  measure("Akaike Information Crit.", criterion(2.0));
  measure("Schwartz Information Crit.", criterion(std::log(n)));
  rule();
  box.AddText("| Fit Measures Based on Model Predictions|");
  // The divisor is the sum of squares of the outcomes about their mean: 100 * 0.25 * 0.75 = 18.75
  // for 25 ones in 100 rows.
  measure("Efron", 1.0 - sums.squared_errors / (n * share * (1.0 - share)));
  measure("Ben Akiva and Lerman", sums.probability_of_outcome);
  measure("Veall and Zimmerman", mcfadden * (delta - 1.0) / (delta - mcfadden));
  measure("Cramer", sums.separation);
  rule();
  return box;
}

}  // namespace

bool CheckBinaryDependent(Engine& engine, const NamedColumn& y,
                          std::span<const NamedColumn> regressors) {
  // Comes first, since the search for separation sorts each outcome into one of two groups by a
  // cut at one half.
  if (!IsBinary(y.values)) {
    ReportNumberedMessage(engine, Message::OutcomeNotBinary,
                          "LHS variable for binary choice model is not binary!");
    return false;
  }
  return CheckSeparation(engine, y, regressors);
}

bool CheckSeparation(Engine& engine, const NamedColumn& y,
                     std::span<const NamedColumn> regressors) {
  bool estimable = true;
  // The loop goes on after a find, so that each separating regressor gets its own box.
  for (const NamedColumn& x : regressors) {
    if (const std::optional<Range> gap = FindSeparation(y.values, x.values)) {
      ReportSeparation(engine.out(), y.name, x.name, *gap);
      estimable = false;
    }
  }
  return estimable;
}

void ReportBinaryFitMeasures(Engine& engine, std::string_view heading, VectorView y,
                             VectorView probabilities, std::optional<size_t> parameters) {
  if (engine.run().IsReplicatePass()) return;
  const std::optional<BinaryFitSums> start = StartBinaryFit(engine, y);
  // StartBinaryFit has given its message by then.
  if (!start) return;
  // The start carries the counts of rows and ones, which the blocks need for their terms.
  const BinaryFitSums sums = ParallelSum(y.size(), *start, [&](Block block, BinaryFitSums& sums) {
    AddBinaryFitTerms(y, probabilities, block, sums);
  });
  ReportBinaryFitMeasures(engine, heading, sums, parameters);
}

std::optional<BinaryFitSums> StartBinaryFit(Engine& engine, VectorView y) {
  // The rows are looked at on all cores.
  const OutcomeCounts counts = ParallelSum(
      y.size(), OutcomeCounts{},
      [&](Block block, OutcomeCounts& counts) {
        for (size_t i = block.begin; i < block.end; ++i) {
          const double value = y[i];
          // Written as a negated comparison so that a NaN, which fails it, is counted as miscoded.
          counts.others += !(std::min(std::abs(value), std::abs(value - 1.0)) <= 1e-6);
          counts.not_whole += (value != 0.0) & (value != 1.0);
          counts.ones += value > 0.5;
        }
      },
      kCheapGrain);
  if (counts.others > 0) {
    ReportNumberedMessage(engine, Message::ProbitDataMiscoded);
    return std::nullopt;
  }
  // Outcomes of exactly 0 and 1 add up to the count of ones in any order; others are added in
  // the order of the rows, as they always were.
  const double ones = counts.not_whole == 0 ? static_cast<double>(counts.ones) : std::round(Sum(y));
  return BinaryFitSums{.n = static_cast<double>(y.size()), .ones = ones};
}

void ReportBinaryFitMeasures(Engine& engine, std::string_view heading, const BinaryFitSums& sums,
                             std::optional<size_t> parameters) {
  // Also catches an empty sample, whose count of ones is 0. Past this point the share of ones is
  // neither 0 nor 1.
  if (sums.ones < 1.0 || sums.ones >= sums.n) {
    return ReportNumberedMessage(engine, Message::DependentHasNoVariation);
  }
  engine.out().FlushReportLines(DescribeFit(heading, sums, parameters));
}

}  // namespace rorode
