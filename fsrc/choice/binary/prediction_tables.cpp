/*
 * Counts actual outcomes against predicted ones and prints the tables, with percentages and rates
 * of success and failure. Where there are probabilities, CountBlock sums each block of rows into
 * small fixed arrays, Crosstab::Take moves them into the block's tables, ParallelSum joins these
 * and WriteTables prints them; the fit measures can be summed in the same pass. A rule without
 * probabilities and the table of several outcomes go through AddToCells, one observation at a
 * time. Both ways must accept the same outcomes and keep the totals in the last row and column.
 */
#include "choice/binary/prediction_tables.h"

#include <cmath>
#include <optional>

#include "common/engine.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "expressions/binary_choice_checks.h"
#include "numerics/lanes.h"
#include "numerics/linear_algebra.h"
#include "numerics/parallel.h"

namespace rorode {
namespace {

constexpr size_t kMostOutcomesShown = 12;

// Counts an observation in the cells of a table of `total` outcomes and their totals, its
// prediction spread over the outcomes by `share_of`. A value counts as the next outcome from .6
// upward, and one that is no outcome is left out.
template <class Cells, class Share>
void AddToCells(Cells& cells, size_t total, double y, Share share_of) {
  // With two outcomes, 1.5 gives 1.9 and counts as 1, while 1.6 gives 2 and is left out. The test
  // is written as a negation so that a NaN, which fails every comparison, is left out too; the
  // lower bound keeps the cast below from seeing a negative number.
  if (!(y > -0.4 && y + 0.4 < static_cast<double>(total))) return;
  // Each observation goes into its own row and into the total row, so the column totals need no
  // second pass. The last column counts observations, whatever their shares.
  for (const size_t row : {static_cast<size_t>(y + 0.4), total}) {
    for (size_t column = 0; column < total; ++column) cells(row, column) += share_of(column);
    ++cells(row, total);
  }
}

constexpr size_t kBoth = 2;  // The totals of a binary table.

// The cells of a binary table where a block of observations adds them up, out of memory that
// other sums share.
struct BinaryCells {
  double cells[kBoth + 1][kBoth + 1] = {};
  double& operator()(size_t row, size_t column) { return cells[row][column]; }

  // Those of the table of predictions by the threshold and of that of the probabilities.
  struct Pair;
};

// Defined outside the class because its members need BinaryCells to be complete.
struct BinaryCells::Pair {
  BinaryCells predicted;
  BinaryCells probabilities;
};

// Actual outcomes down, predicted ones across, with the totals last.
class Crosstab {
 public:
  // The extra row and column, at index `outcomes`, hold the totals.
  explicit Crosstab(size_t outcomes) : total_(outcomes), cells_(outcomes + 1, outcomes + 1) {}

  // See AddToCells.
  template <class Share>
  void Add(double y, Share share_of) {
    AddToCells(cells_, total_, y, share_of);
  }
  // The sums of a block, in a binary table of its own that has counted nothing else.
  void Take(const BinaryCells& block) {
    // This assigns and does not add, so earlier counts would be lost. The table must have been
    // made for two outcomes.
    for (size_t row = 0; row <= kBoth; ++row) {
      for (size_t column = 0; column <= kBoth; ++column) {
        cells_(row, column) = block.cells[row][column];
      }
    }
  }
  Crosstab& operator+=(const Crosstab& other) {
    // Totals are added like the other cells, so the joined table still agrees with its own
    // margins.
    cells_ += other.cells_;
    return *this;
  }
  long long operator()(size_t actual, size_t predicted) const {
    // The fraction is cut off, not rounded: a sum of probabilities of 37.8 reads as 37. Counts are
    // whole and lose nothing.
    return static_cast<long long>(cells_(actual, predicted));
  }

 private:
  size_t total_;
  Matrix cells_;
};

template <class ProbabilityOfOne>
Crosstab BinaryCrosstab(VectorView outcome, ProbabilityOfOne probability_of_one) {
  // A prediction of 1 puts a whole unit in column 1 and nothing in column 0; a probability of .3
  // would put .3 and .7 there.
  return ParallelSum(outcome.size(), Crosstab(2), [&](Block block, Crosstab& table) {
    for (size_t i = block.begin; i < block.end; ++i) {
      const double p = probability_of_one(i);
      table.Add(outcome[i], [&](size_t column) { return column == 1 ? p : 1 - p; });
    }
  });
}

// The table of predictions by the threshold and that of the probabilities from one pass, which
// may add the sums of the fit measures too.
struct ThresholdTables {
  Crosstab predicted;
  Crosstab probability;
  BinaryFitSums fit;

  // Tables are joined member by member, so a new member has to be added here as well.
  ThresholdTables& operator+=(const ThresholdTables& other) {
    predicted += other.predicted;
    probability += other.probability;
    fit += other.fit;
    return *this;
  }
};

// The cells of both tables for the rows of a block, four rows at a time with no branch on their
// outcomes: what would go to the other outcome's cells, or to none, adds 0. Every sum takes its
// rows in their order; the counts are whole.
RORODE_WIDE_VECTORS BinaryCells::Pair CountBlock(VectorView outcome, VectorView probability,
                                                 double threshold, Block block) {
  using Counts = long long __attribute__((vector_size(kLanes * sizeof(long long))));
  // Each lane keeps its own count, and the lanes are added together only after the last row.
  Counts rows[kBoth] = {};
  Counts predicted_ones[kBoth] = {};
  double to_zero[kBoth + 1] = {};  // the sums of 1 - p in each actual row and in all
  double to_one[kBoth + 1] = {};   // and those of p
  // The four lane numbers here and the four terms of `total` below go with a kLanes of 4.
  const Lanes lane_number = {0.0, 1.0, 2.0, 3.0};
  for (size_t first = block.begin; first < block.end; first += kLanes) {
    // The last group may be short: a block of 10 rows ends with a count of 2.
    const size_t count = std::min(kLanes, block.end - first);
    const Lanes y = LoadPartial(&outcome[first], count);
    const Lanes p = LoadPartial(&probability[first], count);
    // The bounds are those of AddToCells and must stay the same as there. Comparing the lane
    // number with the count drops the lanes past the end of a short group, and a NaN outcome fails
    // both comparisons.
    const Counts counted = (lane_number < static_cast<double>(count)) & (y > -0.4) &
                           (y + 0.4 < static_cast<double>(kBoth));
    const Counts below_one = y + 0.4 < 1.0;
    // A NaN is not below one and would pass as an actual 1 by the complement alone; `counted`
    // keeps it out of both rows.
    const Counts actual[kBoth] = {counted & below_one, counted & ~below_one};
    // A probability equal to the threshold predicts 0, as the printed rule says.
    const Counts one = p > threshold;
    const Lanes zero_share = 1.0 - p;
    // Two entries for each row, the share of 0 and then the share of 1: entries 0 and 1 for actual
    // zeros, 2 and 3 for actual ones, 4 and 5 for the total row.
    Lanes shares[2 * (kBoth + 1)];
    for (size_t row = 0; row < kBoth; ++row) {
      // A true comparison sets every bit of its lane, which reads as -1, so subtracting the mask
      // adds 1 where the row counts.
      rows[row] -= actual[row];
      predicted_ones[row] -= actual[row] & one;
      // The choice is made lane by lane, so rows of the other outcome or of none contribute 0 to
      // this sum.
      shares[2 * row] = actual[row] ? zero_share : 0.0;
      shares[2 * row + 1] = actual[row] ? p : 0.0;
    }
    shares[2 * kBoth] = counted ? zero_share : 0.0;
    shares[2 * kBoth + 1] = counted ? p : 0.0;
    // The lanes are added one after another, in the order of the rows. Sums kept by lane and
    // joined at the end would round differently from a plain loop over the rows.
    for (size_t lane = 0; lane < count; ++lane) {
      for (size_t row = 0; row <= kBoth; ++row) {
        to_zero[row] += shares[2 * row][lane];
        to_one[row] += shares[2 * row + 1][lane];
      }
    }
  }
  const auto total = [](const Counts& lanes) {
    return static_cast<double>(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
  };
  BinaryCells::Pair cells;
  for (size_t row = 0; row <= kBoth; ++row) {
    // The total row of the counts is made from the two actual rows and needs no counter of its
    // own.
    const double count = row < kBoth ? total(rows[row]) : total(rows[0] + rows[1]);
    const double ones =
        row < kBoth ? total(predicted_ones[row]) : total(predicted_ones[0] + predicted_ones[1]);
    // Predicted zeros are what the ones leave: 50 rows with 12 predicted ones give 38 zeros.
    cells.predicted(row, 0) = count - ones;
    cells.predicted(row, 1) = ones;
    cells.predicted(row, kBoth) = count;
    cells.probabilities(row, 0) = to_zero[row];
    cells.probabilities(row, 1) = to_one[row];
    // Both tables have the same last column, since the same observations count in each.
    cells.probabilities(row, kBoth) = count;
  }
  return cells;
}

ThresholdTables CountThresholdTables(VectorView outcome, VectorView probability, double threshold) {
  // The fit sums keep their default value here, as no fit measures are asked for.
  return ParallelSum(outcome.size(), ThresholdTables{Crosstab(kBoth), Crosstab(kBoth)},
                     [&](Block block, ThresholdTables& tables) {
                       const BinaryCells::Pair cells =
                           CountBlock(outcome, probability, threshold, block);
                       tables.predicted.Take(cells.predicted);
                       tables.probability.Take(cells.probabilities);
                     });
}

// An empty class gives 0 and no division by zero, as when no observation is predicted to be 1. The
// factor 100.0 comes first, so the division is not one of integers.
double Percent(long long part, long long whole) { return whole == 0 ? 0.0 : 100.0 * part / whole; }

struct BoxTexts {
  std::string title[2];
  std::string_view headings[2];
  std::string_view rows[2];
};

void WriteBox(Output& out, const Crosstab& c, const BoxTexts& texts) {
  // Every line of the box is 59 characters wide: label cells of 6 and three cells of 16, with five
  // borders. A format changed here has to keep that width.
  constexpr std::string_view kRule = "+------+----------------+----------------+----------------+";
  constexpr std::string_view kRow = "('|',A6,'|',3(I7,' (',F5.1,'%)|'))";
  // Percentages are of all counted observations, not of the row or the column.
  const auto share = [&](long long count) { return Percent(count, c(kBoth, kBoth)); };
  ReportLines box;
  box.AddLine("('+',57('-'),'+')");
  // Four strings go to a format with one A57, which is therefore used again for each of them, one
  // line a string.
  box.AddLine("('|',A57,'|')", texts.title, "Note, column or row total percentages may not sum to",
              "100% because of rounding. Percentages are of full sample.");
  box.AddText("+------+---------------------------------+----------------+");
  box.AddLine("('|Actual|',A33,'|',16X,'|')", texts.headings[0]);
  box.AddLine("('|Value |',A33,'| Total Actual   |')", texts.headings[1]);
  box.AddText(kRule);
  for (const size_t y : {0, 1}) {
    box.AddLine(kRow, texts.rows[y], c(y, 0), share(c(y, 0)), c(y, 1), share(c(y, 1)), c(y, kBoth),
                share(c(y, 0) + c(y, 1)));
  }
  box.AddText(kRule);
  // The percentages in the total row, like those in the total column, come from the cells as they
  // read after their fractions are cut off, while the counts beside them come from the stored
  // totals.
  const long long zeros = c(0, 0) + c(1, 0);
  const long long ones = c(0, 1) + c(1, 1);
  box.AddLine(kRow, "Total", c(kBoth, 0), share(zeros), c(kBoth, 1), share(ones), c(kBoth, kBoth),
              share(zeros + ones));
  box.AddText(kRule);
  out.FlushReportLines(box);
}

void WritePredictions(Output& out, const Crosstab& counts, std::string rule) {
  WriteBox(out, counts,
           {{"Predictions for Binary Choice Model.  Predicted value is", std::move(rule)},
            {"         Predicted Value", "       0                1"},
            {"  0", "  1"}});
}

void WriteRates(Output& out, const Crosstab& c, double threshold) {
  ReportLines lines;
  const auto section = [&](std::string_view title) { lines.AddLine("(71('-')/A/71('-'))", title); };
  // Rates divide a cell by the total of its actual row or of its predicted column. With 30 ones
  // predicted correctly, out of 40 actual and 50 predicted ones, sensitivity is 75% and the
  // positive predictive value 60%.
  const auto rate = [&](std::string_view label, long long part, long long whole) {
    lines.AddLine("(A61,F9.3,'%')", label, Percent(part, whole));
  };
  lines.AddLine("(71('-')/'Analysis of Binary Choice Model Predictions Based on Threshold =',F7.4)",
                threshold);
  section("Prediction Success");
  rate("Sensitivity = actual 1s correctly predicted", c(1, 1), c(1, kBoth));
  rate("Specificity = actual 0s correctly predicted", c(0, 0), c(0, kBoth));
  rate("Positive predictive value = predicted 1s that were actual 1s", c(1, 1), c(kBoth, 1));
  rate("Negative predictive value = predicted 0s that were actual 0s", c(0, 0), c(kBoth, 0));
  rate("Correct prediction = actual 1s and 0s correctly predicted", c(0, 0) + c(1, 1),
       c(kBoth, kBoth));
  // Each rate here is the complement of one above over the same total: a sensitivity of 75% goes
  // with 25% of false negatives for true positives. Where that total is 0, both show 0.
  section("Prediction Failure");
  rate("False pos. for true neg. = actual 0s predicted as 1s", c(0, 1), c(0, kBoth));
  rate("False neg. for true pos. = actual 1s predicted as 0s", c(1, 0), c(1, kBoth));
  rate("False pos. for predicted pos. = predicted 1s actual 0s", c(0, 1), c(kBoth, 1));
  rate("False neg. for predicted neg. = predicted 0s actual 1s", c(1, 0), c(kBoth, 0));
  rate("False predictions = actual 1s and 0s incorrectly predicted", c(1, 0) + c(0, 1),
       c(kBoth, kBoth));
  lines.AddLine("(71('-'))");
  out.Blank();
  out.FlushReportLines(lines);
}

// Both tables, and the rates of the first.
void WriteTables(Engine& engine, const ThresholdTables& tables, double threshold) {
  // The rates need the whole counts of the threshold rule, so they never use the table of
  // probabilities.
  const Crosstab& counts = tables.predicted;
  WritePredictions(
      engine.out(), counts,
      format::Text("('1 when probability is greater than ',F8.6,', 0 otherwise.')", threshold));
  WriteBox(engine.out(), tables.probability,
           {{"Crosstab for Binary Choice Model.  Predicted probability",
             "vs. actual outcome. Entry = Sum[Y(i,j)*Prob(i,m)] 0,1."},
            {"      Predicted Probability", "    Prob(y=0)        Prob(y=1)"},
            {" y=0", " y=1"}});
  WriteRates(engine.out(), counts, threshold);
}

}  // namespace

void ReportPredictionCrosstab(Engine& engine, VectorView outcome, VectorView probability,
                              double threshold) {
  if (engine.run().IsReplicatePass()) return;
  WriteTables(engine, CountThresholdTables(outcome, probability, threshold), threshold);
}

void ReportFitAndPredictionCrosstab(Engine& engine, std::string_view heading, VectorView outcome,
                                    const IndexPrediction& probability, VectorView b,
                                    size_t parameters, double threshold) {
  // Leaving here saves the pass over the rows as well as the printing.
  if (engine.run().IsReplicatePass()) return;
  // Without a value the fit measures are neither summed nor reported, and the tables are made all
  // the same.
  const std::optional<BinaryFitSums> start = StartBinaryFit(engine, outcome);
  // The blocks are those of each sum alone, whose rows each adds in the same order.
  const ThresholdTables sums = ParallelSum(
      outcome.size(),
      ThresholdTables{Crosstab(kBoth), Crosstab(kBoth), start.value_or(BinaryFitSums{})},
      [&](Block block, ThresholdTables& sums) {
        // Only the probabilities of one block are held at a time, so the whole sample's are never
        // stored together.
        Vector p(block.size());
        probability.ForObservations(b, block, p);
        const VectorView y = outcome.subspan(block.begin, block.size());
        // Outcomes and probabilities are now counted from the start of the block: rows 2000 to
        // 3000 of the sample are rows 0 to 1000 here.
        const Block rows{0, block.size()};
        if (start) AddBinaryFitTerms(y, p, rows, sums.fit);
        const BinaryCells::Pair cells = CountBlock(y, p, threshold, rows);
        sums.predicted.Take(cells.predicted);
        sums.probability.Take(cells.probabilities);
      });
  if (start) ReportBinaryFitMeasures(engine, heading, sums.fit, parameters);
  WriteTables(engine, sums, threshold);
}

void ReportRuleCrosstab(Engine& engine, VectorView outcome, VectorView predicted) {
  // The predictions take the place of probabilities, and each 0 or 1 falls whole into one column.
  WritePredictions(engine.out(), BinaryCrosstab(outcome, [&](size_t i) { return predicted[i]; }),
                   "");
}

void ReportPredictedFrequencies(Engine& engine, VectorView outcome,
                                std::span<const size_t> predicted, size_t outcome_count) {
  if (outcome_count > kMostOutcomesShown || engine.run().IsReplicatePass()) return;
  Crosstab table(outcome_count);
  for (size_t i = 0; i < outcome.size(); ++i) {
    // The comparison gives 1 in the predicted column and 0 in the others. `predicted` must have an
    // entry for each outcome, and an entry outside the columns would count in the total alone.
    table.Add(outcome[i], [&](size_t column) { return column == predicted[i]; });
  }
  // Counts of five digits or more get wider columns.
  const size_t width = std::max<size_t>(5, std::to_string(outcome.size()).size() + 1);
  const std::string field = "I" + std::to_string(width);
  // Three outcomes at the usual width give 3I5.
  const std::string cells = std::to_string(outcome_count) + field;
  const std::string rule =
      "------  " + std::string(width * outcome_count, '-') + "  +  " + std::string(width, '-');
  std::vector<size_t> outcomes;
  for (size_t j = 0; j < outcome_count; ++j) outcomes.push_back(j);

  ReportLines lines;
  const auto add_row = [&](std::string_view label, size_t actual) {
    std::vector<long long> counts;
    // The loop runs one past the outcomes to take in the row's total, which the last field of the
    // format prints.
    for (size_t j = 0; j <= outcome_count; ++j) counts.push_back(table(actual, j));
    lines.AddLine("(A8," + cells + ",'  |  '," + field + ")", label, counts);
  };
  lines.AddText("Frequencies of actual & predicted outcomes");
  lines.AddText("Predicted outcome has maximum probability.");
  lines.AddLine("(/12X,'Predicted')");
  lines.AddText(rule);
  lines.AddLine("('Actual  '," + cells + ",'  |  Total')", outcomes);
  lines.AddText(rule);
  for (const size_t actual : outcomes) add_row(format::Text("(I3)", actual), actual);
  lines.AddText(rule);
  // The index past the last outcome is the total row.
  add_row("Total", outcome_count);
  engine.out().FlushReportLines(lines);
}

}  // namespace rorode
