/*
 * Turns the ;Lhs variables of an ordered model into a checked outcome with its frequencies, the
 * log likelihood of constants alone and start values. ScanOrderedData runs the steps in a fixed
 * order: the number of outcomes sizes the tallies, the codes are checked before they serve as
 * indexes, and the cells are known to be filled before quantiles of their shares become
 * thresholds. More than two ;Lhs variables mean grouped data, with shares in place of single
 * outcomes.
 */
#include "choice/ordered/ordered_data.h"

#include <algorithm>
#include <cmath>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/text.h"
#include "criteria/link.h"
#include "linear/start_values.h"
#include "numerics/cross_products.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

constexpr size_t kMostOutcomes = 50;
constexpr double kSmallestShare = 0.001;
constexpr double kSmallestUncensoredShare = 0.05;

bool IsGrouped(const EstimationSample& sample) { return sample.lhs.size() > 2; }

size_t CountOutcomes(Engine& engine, const EstimationSample& sample) {
  double count = static_cast<double>(sample.lhs.size());
  if (IsGrouped(sample)) {
    for (const Series& share : sample.lhs) {
      const auto [least, most] = std::ranges::minmax(share.values());
      if (least < 0 || most > 1) Fail(engine, Message::ProbitDataMiscoded);
    }
  } else {
    struct Outcomes {
      double highest = 0;
      bool miscoded = false;
      void operator+=(const Outcomes& other) {
        highest = std::max(highest, other.highest);
        miscoded |= other.miscoded;
      }
    };
    const Outcomes outcomes = ParallelSum(
        sample.size(), Outcomes{},
        [&](Block block, Outcomes& part) {
          for (const double y : RowsOf(sample.y(), block)) {
            // Written as a negation so that a NaN, for which the comparison is false, also counts
            // as miscoded.
            part.miscoded |= !(y >= 0);
            part.highest = std::max(part.highest, y);
          }
        },
        kCheapGrain);
    if (outcomes.miscoded) Fail(engine, Message::ProbitDataMiscoded);
    // Outcomes are coded from 0, so a highest value of 3 gives 4 cells. The count stays a double
    // until both limits are tested, because a huge or infinite value does not fit size_t.
    count = std::floor(outcomes.highest) + 1;
  }
  if (count > kMostOutcomes) Fail(engine, Message::OrderedTooManyCells);
  if (count < 2) Fail(engine, Message::DependentHasNoVariation);
  return static_cast<size_t>(count);
}

void CheckCensoring(Engine& engine, const Series& uncensored) {
  for (size_t i = 0; i < uncensored.size(); ++i) {
    if (std::abs(uncensored[i]) <= 1.001) continue;
    Fail(engine, Message::OrderedBadCensoringIndicator,
         format::Text("('Censoring indicator ',A8,'=',F10.5,' at obs',I6)", uncensored.name(),
                      uncensored[i], i + 1));
  }
  // With 1000 observations the indicator must add up to at least 50.
  if (Sum(uncensored) < kSmallestUncensoredShare * static_cast<double>(uncensored.size())) {
    Fail(engine, Message::OrderedTooFewUncensored,
         "Not enough uncensored observations to continue");
  }
}

// Counts by outcome, where censored is the part of all that is known to be censored; grouped data
// leave it at zero.
struct Tally {
  Vector all;
  Vector censored;

  void operator+=(const Tally& other) {
    all += other.all;
    censored += other.censored;
  }
};

// The tally of unweighted observations, whose counts are the same in any order, on all cores.
Tally CountObservedOutcomes(const OrderedOutcome& outcome) {
  return ParallelSum(
      outcome.y.size(), Tally{Vector(outcome.count), Vector(outcome.count)},
      [&](Block block, Tally& tally) {
        for (size_t i = block.begin; i < block.end; ++i) {
          const size_t j = outcome.Observed(i).first;
          tally.all[j] += 1;
          if (outcome.is_censored(i)) tally.censored[j] += 1;
        }
      },
      kCheapGrain);
}

Tally TallyOutcomes(const OrderedOutcome& outcome, const Series& weights) {
  if (weights.empty() && outcome.shares.empty()) return CountObservedOutcomes(outcome);
  Tally tally{Vector(outcome.count), Vector(outcome.count)};
  // Runs in row order on one thread, since rounding makes a weighted sum depend on the order of
  // its terms.
  for (size_t i = 0; i < outcome.y.size(); ++i) {
    const double weight = weights.empty() ? 1 : weights[i];
    for (size_t j = 0; j < outcome.shares.size(); ++j) {
      tally.all[j] += weight * outcome.shares[j][i];
    }
    if (!outcome.shares.empty()) continue;
    const size_t j = outcome.Observed(i).first;
    tally.all[j] += weight;
    if (outcome.is_censored(i)) tally.censored[j] += weight;
  }
  return tally;
}

void RequireFilledCells(Engine& engine, const std::string& dependent, VectorView counts) {
  const double total = Sum(counts);
  for (size_t j = 0; j < counts.size(); ++j) {
    // The first test matters when the total is zero, as 0 >= 0 would pass the second. With a total
    // of 5000 a cell needs at least 5.
    if (counts[j] > 0 && counts[j] >= kSmallestShare * total) continue;
    ReportNumberedMessage(engine, Message::CellAlmostEmpty);
    Fail(engine, Message::OrderedEmptyCell,
         format::Text("('Empty cell: ',A8,' never takes value ',I2)", dependent, j));
  }
}

// The product-limit form, which without censoring is the sum of n(j) ln p(j).
double ConstantsOnlyLogLikelihood(const Tally& tally) {
  const auto term = [](double part, double whole) {
    // Gives 0 ln 0 its limit of 0, and avoids 0 / 0 when both parts are empty.
    return part > 0 ? part * std::log(part / whole) : 0;
  };
  double log_likelihood = 0;
  double beyond = 0;
  // Goes down from the top cell so that beyond holds the observations above j. Counts of 20, 30
  // and 50 without censoring give 0 at j = 2, 30 ln(30/80) + 50 ln(50/80) at j = 1 and 20 ln(0.2)
  // + 80 ln(0.8) at j = 0. An observation censored at j is left out of the split at j but joins
  // beyond for the cells under it.
  for (size_t j = tally.all.size(); j-- > 0;) {
    const double exactly = tally.all[j] - tally.censored[j];
    log_likelihood += term(exactly, exactly + beyond) + term(beyond, exactly + beyond);
    beyond += tally.all[j];
  }
  return log_likelihood;
}

Series StartRegressand(const EstimationSample& sample, LinkCdf link) {
  const bool grouped = IsGrouped(sample);
  Vector values(sample.size());
  ParallelBlocks(
      values.size(),
      [&](Block block) {
        std::ranges::transform(
            RowsOf(sample.y(), block), values.begin() + block.begin, [&](double y) -> double {
              // The quantile is infinite at shares of 0 and 1, so the share is first held inside
              // them.
              return grouped ? LinkQuantile(link, std::clamp(y, 0.0001, 0.9999)) : y >= 1;
            });
      },
      kCheapGrain);
  return {!grouped                    ? "Y=0/Not0"
          : link == LinkCdf::Logistic ? "Logt(P1)"
                                      : "InvF(P1)",
          std::move(values)};
}

// A perfect fit is accepted, since the coefficients are just a start for the search. For grouped
// data the printed table keeps the regression's own signs, the reverse of those returned.
Vector StartSlopes(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
                   LinkCdf link) {
  const EstimationSample regression = sample.WithEquation(StartRegressand(sample, link), sample.x);
  const LeastSquaresFit fit = FitLeastSquares(engine, regression, OnPerfectFit::Accept);
  if (options.output.show_least_squares) {
    PrintLeastSquares(engine, options, regression, fit,
                      IsGrouped(sample) ? "Minimum Chi-squared Estimates. Y is transformed."
                                        : "Dependent variable is binary, y=0 or y not equal 0");
  }
  // The first share is F(-x'b).
  return IsGrouped(sample) ? -fit.coefficients : fit.coefficients;
}

}  // namespace

// The first threshold is normalised to zero, so each later one is a distance from the first
// quantile. Counts of 20, 30 and 50 with the normal link give quantiles of -0.84 and 0, hence one
// threshold of 0.84. The last cell is left out because its cumulative share of 1 has no finite
// quantile; two cells give an empty vector.
Vector StartThresholds(VectorView counts, LinkCdf link) {
  const auto quantile = [&](size_t j) {
    return LinkQuantile(link, Sum(counts.first(j + 1)) / Sum(counts));
  };
  Vector thresholds;
  for (size_t j = 1; j + 1 < counts.size(); ++j) thresholds.push_back(quantile(j) - quantile(0));
  return thresholds;
}

OrderedOutcome OutcomeOf(const EstimationSample& sample, size_t outcomes) {
  return {outcomes, sample.y(), sample.lhs.size() == 2 ? sample.lhs[1] : Series(),
          IsGrouped(sample) ? sample.lhs : SeriesList()};
}

OrderedData ScanOrderedData(Engine& engine, const ModelOptions& options,
                            const EstimationSample& sample, LinkCdf link) {
  OrderedData data{OutcomeOf(sample, CountOutcomes(engine, sample))};
  if (!data.outcome.uncensored.empty()) CheckCensoring(engine, data.outcome.uncensored);
  const Tally tally = TallyOutcomes(data.outcome, sample.weights);
  RequireFilledCells(engine, sample.y().name(), tally.all);
  // The starts and the log likelihood use the weighted tally, while the counts kept are
  // unweighted, which takes a second tally if there are weights.
  data.counts = sample.weighted() ? TallyOutcomes(data.outcome, {}).all : tally.all;
  // One constant and count - 2 free thresholds make count - 1 parameters.
  data.constants_only = {ConstantsOnlyLogLikelihood(tally), data.outcome.count - 1};
  data.start_slopes = StartSlopes(engine, options, sample, link);
  data.start_thresholds = StartThresholds(tally.all, link);
  return data;
}

void AddCensoringNotes(std::vector<std::string>& notes, const OrderedOutcome& outcome) {
  const Series& indicator = outcome.uncensored;
  if (indicator.empty()) return;
  const auto total = static_cast<double>(indicator.size());
  const double uncensored = Sum(indicator);
  notes.push_back(format::Text("('Censoring indicator is ',A8)", indicator.name()));
  notes.push_back(format::Text("('Total observations = ',F8.1)", total));
  notes.push_back(
      format::Text("('Uncensored = ',F8.1,', censored = ',F8.1)", uncensored, total - uncensored));
}

ReportLines CellFrequencyTable(const std::string& dependent, VectorView counts) {
  constexpr std::string_view kFrame = "('+',68('-'),'+')";
  ReportLines table;
  table.AddLine(kFrame);
  table.AddLine("('|',16X,'CELL FREQUENCIES FOR ORDERED CHOICES',16X,'|')");
  table.AddLine(kFrame);
  table.AddText("|               Frequency        Cumulative  < =    Cumulative  > =  |");
  table.AddText("|Outcome      Count    Percent   Count    Percent   Count    Percent |");
  table.AddText("|----------- ------- ---------  ------- ---------  ------- --------- |");
  const double total = Sum(counts);
  for (size_t j = 0; j < counts.size(); ++j) {
    // Both cumulative columns include outcome j itself: counts of 20, 30 and 50 give 50 and 80 for
    // j = 1.
    const double up_to = Sum(counts.first(j + 1));
    const double from = Sum(counts.subspan(j));
    const std::string label = SqueezeBlanks(format::Text("(A8,'=',I2.2)", dependent, j));
    table.AddLine("('|',A11,1X,I7,1X,F9.4,2(2X,I7,1X,F9.4),' |')", LeftJustifyText(label, 11),
                  std::llround(counts[j]), 100 * counts[j] / total, std::llround(up_to),
                  100 * up_to / total, std::llround(from), 100 * from / total);
  }
  table.AddLine(kFrame);
  return table;
}

}  // namespace rorode
