// Three predictions of an ordered outcome: the most probable one, the one whose interval holds the
// index, and the rounded mean. They are listed, counted and tabulated against what was observed.

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "choice/ordered/predictions.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/model_options.h"
#include "common/options/choice_options.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/run_control.h"
#include "common/text.h"
#include "estimation/gather_sample.h"
#include "format/fitted_numbers.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// The methods are numbered alike throughout: 0 the most probable outcome, 1 the interval that
// holds the index, 2 the rounded mean. Predicted, the hits, the tables, the names in HitsBox and
// the titles in PrintCrossTables all rely on that order.
constexpr size_t kMethods = 3;
// Up to 9 outcomes can be listed and tabulated; with 10 or 11 the predictions can still be stored,
// and beyond that ReportOrderedPredictions does nothing.
constexpr size_t kMostOutcomes = 11;
constexpr size_t kMostShownOutcomes = 9;
constexpr size_t kMostListed = 1000;
constexpr size_t kMostKeptValues = 50'000;

using Predicted = std::array<size_t, kMethods>;

Predicted Predict(const OrderedModel::Point& point) {
  const auto passed = [&](double threshold) { return point.index > threshold; };
  return {point.MostProbable(),
          passed(0) + static_cast<size_t>(std::ranges::count_if(point.thresholds, passed)),
          static_cast<size_t>(point.MeanOutcome() + 0.5)};
}

struct Counts {
  // The tables start as zeros, with a row for each actual outcome and a column for each predicted
  // one.
  explicit Counts(size_t outcomes) { tables.fill(Matrix(outcomes, outcomes)); }

  // Outcomes index the tables directly, so `actual` and the first two predictions must lie between
  // 0 and outcomes - 1.
  void Add(size_t actual, const Predicted& predicted, VectorView probabilities) {
    ++observations;
    for (size_t m = 0; m < kMethods; ++m) hits[m] += predicted[m] == actual;
    ++tables[0](actual, predicted[0]);
    ++tables[1](actual, predicted[1]);
    // The third table takes the whole distribution instead of the rounded mean: an observation of
    // outcome 1 with probabilities 0.2, 0.5 and 0.3 adds these to the three cells of row 1. The
    // rounded mean counts in the hits alone.
    AddScaled(tables[2].row(actual), 1, probabilities);
  }

  size_t observations = 0;
  std::array<size_t, kMethods> hits{};
  std::array<Matrix, kMethods> tables;  // The last sums the probabilities.
};

// Listing prints a line for each observation, keeping fills the matrix OPM_PFIT. Either can go
// ahead without the other, and with neither the hits are still counted.
struct Plan {
  bool lists = false;
  bool keeps = false;
};

// What the size of the problem leaves of the request. Nothing if that is nothing.
std::optional<Plan> PlanReport(Output& out, const ModelOptions& options, size_t outcomes,
                               size_t observations) {
  const bool asked = options.predictions.list;
  // A kept row has the probabilities, the actual outcome and three predictions. With 5 outcomes
  // that is 9 values, so 5,555 observations fit within the limit and 5,556 do not.
  Plan plan{asked, asked && (outcomes + 1 + kMethods) * observations <= kMostKeptValues};
  if (outcomes > kMostShownOutcomes) {
    const bool tabulates = options.choice->cross_tabulation;
    // Outcomes are numbered from 0, so J up to 8 and up to 9 outcomes are the same limit.
    out.WriteOutputLine(tabulates ? "Cross tabulation can only be computed for J up to 8."
                                  : "LIST can only display up to 9 outcomes.");
    // A cross tabulation that is too wide cancels the whole report, the hits and the matrix
    // included. A listing that is too wide gives way to the matrix if that fits.
    if (tabulates || !plan.keeps) return std::nullopt;
    plan.lists = false;
  }
  // Drops the listing but not the matrix, nor a cross tabulation, whose size does not depend on
  // the number of observations.
  if (asked && observations > kMostListed) {
    out.WriteOutputLine("Can only list up to 1,000 observations.");
    plan.lists = false;
  }
  if (plan.keeps && !plan.lists)
    out.WriteOutputLine("Predictions will be stored in matrix OPM_PFIT");
  return plan;
}

void PrintListingHeading(Output& out, const std::string& dependent, size_t outcomes) {
  std::string numbers = "   0";
  std::string dashes = " -----";
  // Each outcome takes six columns, to stand over the four decimals, the point and the mark that
  // PrintListingRow writes.
  for (size_t j = 1; j < outcomes; ++j) {
    numbers += format::Text("(I6)", j);
    dashes += " -----";
  }
  out.Line("(/76('-'))");
  out.WriteOutputLine("List of model predictions (+ --> Method predicts correctly.)    Prediction");
  out.Line("(A6,'|Probabilities      (* --> .pppp* = actual outcome.','  )  --- Method ---')",
           dependent);
  out.Line("('Observ|',A52,'   Prob y|xb AvgY')", LeftJustifyText(numbers, 52));
  out.Line("('------+',A54,' ---- ---- ----')", LeftJustifyText(dashes, 54));
}

void PrintListingRow(Output& out, size_t i, size_t actual, const Predicted& predicted,
                     VectorView probabilities) {
  // The number and the bar take 7 characters and each outcome 6, so 9 outcomes fill the 61 of the
  // format below exactly. Raising kMostShownOutcomes would need wider formats here and in the
  // heading.
  std::string text = format::Text("(I6,'|')", i + 1);
  for (size_t j = 0; j < probabilities.size(); ++j) {
    text += format::Text("(F5.4)", probabilities[j]) + (j == actual ? '*' : ' ');
  }
  const auto mark = [&](size_t m) { return predicted[m] == actual ? "+" : " "; };
  out.Line("(A61,I3,A1,2(I4,A1))", LeftJustifyText(text, 61), predicted[0], mark(0), predicted[1],
           mark(1), predicted[2], mark(2));
}

ReportLines HitsBox(const Counts& counts) {
  constexpr std::string_view kNames[] = {"1. Index of the most probable outcome        ",
                                         "2. Interval (-inf,0],(0,mu1]... containing xb",
                                         "3. Probability weighted average of outcomes  "};
  ReportLines box;
  box.AddLine("(/62('-')/'Counts of Correct Predictions Out of ',I11,' Observations')",
              counts.observations);
  box.AddText("------- Method ---------------------------- --- Hits --- Rate");
  // With no usable observation the divisor is 1, so the rates come out as 0 instead of 0/0.
  // Otherwise 37 hits out of 50 give 74.00%.
  const auto total = static_cast<double>(std::max<size_t>(counts.observations, 1));
  for (size_t m = 0; m < kMethods; ++m) {
    box.AddLine("(A44,A,F9.2,'%')", kNames[m], format::FormatCount(counts.hits[m], 6),
                100 * static_cast<double>(counts.hits[m]) / total);
  }
  box.AddLine("(62('-'))");
  return box;
}

// A table of counts with its margins, whose columns widen when the counts need it.
class CrossTable {
 public:
  // No cell counts more than `total` observations, so its number of digits is wide enough for all
  // of them: 1234567 gives width 7, and anything below 100000 gives 5.
  CrossTable(size_t outcomes, size_t total)
      : outcomes_(outcomes), width_(std::max<size_t>(5, std::to_string(total).size())) {}

  // The row totals come from the caller and are not summed from the cells, so that a table of
  // probabilities shows the observed counts in its margin too.
  void AddTo(ReportLines& lines, const std::string& dependent, const Matrix& counts,
             VectorView row_totals) const {
    const std::string rule = Row(
        "+--------+", [&](size_t) { return std::string(width_, '-'); }, '+');
    lines.AddText(rule);
    // Column `outcomes_`, one past the last outcome, is the total, here and in each row below.
    lines.AddText(Row("|" + RightJustifyText(dependent, 8) + "|", [&](size_t m) {
      return m < outcomes_ ? format::FormatCount(m, width_) : RightJustifyText("Total", width_);
    }));
    for (size_t j = 0; j < outcomes_; ++j) {
      lines.AddText(rule);
      lines.AddText(Row(format::Text("('|',I5,'   |')", j), [&](size_t m) {
        std::string cell = Number(m < outcomes_ ? counts(j, m) : row_totals[j]);
        // The mark takes the place of a leading blank, so 123 in width 5 becomes "# 123". A count
        // that fills its cell keeps its first digit and goes unmarked.
        if (m == j && cell.front() == ' ') cell.front() = '#';
        return cell;
      }));
    }
    // The stars run as far as the starred separator before the totals: with 3 outcomes and width
    // 5, 10 + 3 * 6 = 28 characters.
    lines.AddText(std::string(10 + outcomes_ * (width_ + 1), '*'));
    lines.AddText(Row("|  Total |", [&](size_t m) {
      return Number(m < outcomes_ ? Sum(counts.column(m)) : Sum(row_totals));
    }));
    lines.AddText(rule);
  }

 private:
  std::string Number(double sum) const {
    // Rounds to the nearest whole number, which matters for sums of probabilities: 37.6 is shown
    // as 38. Cells and totals are rounded separately.
    return format::FormatCount(static_cast<size_t>(sum + 0.5), width_);
  }

  template <class CellText>
  std::string Row(std::string text, CellText cell, char separator = '|') const {
    // Runs one step past the outcomes for the total, so `cell` must accept m == outcomes_. The
    // separator after the last outcome is a star, which sets the total apart.
    for (size_t m = 0; m <= outcomes_; ++m)
      text += cell(m) + (m + 1 == outcomes_ ? '*' : separator);
    return text;
  }

  size_t outcomes_;
  size_t width_;
};

std::string_view ModelLabel(LinkCdf link) {
  // In the order of LinkCdf.
  constexpr std::string_view kLabels[] = {"Probit", "Logistic", "CompLogLog", "Extr.Value",
                                          "Arctangent"};
  // The link is used as a position, so a link added to LinkCdf needs its label at the same place
  // in this list.
  return kLabels[static_cast<size_t>(link)];
}

// Of the methods given, with the model's link; `selected` where only the selected observations
// count.
void PrintCrossTables(Output& out, const std::string& dependent, LinkCdf link, size_t outcomes,
                      bool selected, const Counts& counts, std::span<const size_t> methods) {
  const std::vector<std::string_view> titles[] = {
      {"Cross tabulation of predictions and actual outcomes",
       "Prediction is number of the most probable cell."},
      {"Cross tabulation of outcome and interval containing xb"},
      {"Cross tabulation of outcomes and predicted probabilities.",
       "Value(j,m)=Sum(i=1,N)y(i,j)*p(i,m).",
       "Totals may not match cell sums because of rounding error."}};
  // Each counted observation adds one to its row of the first table, so the row sums are the
  // observed frequencies. They serve as margins for the other tables as well.
  const Vector actual = counts.tables[0] * Vector(outcomes, 1.0);
  for (const size_t m : methods) {
    ReportLines lines;
    for (const std::string_view title : titles[m]) lines.AddText(title);
    if (selected) lines.AddText("Table is based only on selected observations.");
    lines.AddLine("('Row = actual, Column = Prediction, # = Correct, Model = ',A)",
                  ModelLabel(link));
    CrossTable(outcomes, counts.observations).AddTo(lines, dependent, counts.tables[m], actual);
    out.FlushReportLines(lines);
  }
}

}  // namespace

void ReportOrderedPredictions(Engine& engine, const ModelOptions& options,
                              const EstimationSample& sample, const OrderedModel& model) {
  const bool asked = options.predictions.list || options.choice->cross_tabulation;
  // Passes over replicates stay silent, as their predictions would repeat the whole report.
  if (!asked || model.outcomes > kMostOutcomes || engine.run().IsReplicatePass()) return;
  Output& out = engine.out();
  // The plan goes by the full sample, before observations with missing values drop out, because
  // the matrix has a row for each of them.
  const std::optional<Plan> plan = PlanReport(out, options, model.outcomes, sample.size());
  if (!plan) return;
  if (plan->lists) PrintListingHeading(out, sample.y().name(), model.outcomes);

  const SeriesList inputs = GatherSeries(engine, sample, model.Inputs());
  const auto is_missing = [missing = engine.data().missing()](double x) {
    return missing.Matches(x);
  };
  Counts counts(model.outcomes);
  // Has no rows when nothing is kept.
  Matrix kept(plan->keeps ? sample.size() : 0, model.outcomes + 1 + kMethods);
  for (size_t i = 0; i < sample.size(); ++i) {
    engine.run().ThrowIfStopped();
    const Vector values = ObservationOf(inputs, i);
    // A skipped observation counts nowhere and is not listed, so the numbers in the listing can
    // have gaps. Its row in the matrix stays unfilled, which keeps row i in step with observation
    // i of the sample.
    if (std::ranges::any_of(values, is_missing)) continue;
    const std::optional<OrderedModel::Point> point = model.At(values);
    if (!point) continue;
    const auto actual = static_cast<size_t>(sample.y()[i]);
    const Predicted predicted = Predict(*point);
    counts.Add(actual, predicted, point->probabilities);
    if (plan->lists) PrintListingRow(out, i, actual, predicted, point->probabilities);
    if (!plan->keeps) continue;
    // The order of the columns is part of the result, as the message below describes the last
    // four: the probabilities first, then the actual outcome and the predictions in the order of
    // the methods.
    auto column = std::ranges::copy(point->probabilities, kept.row(i).begin()).out;
    *column++ = static_cast<double>(actual);
    std::ranges::copy(predicted, column);
  }

  out.FlushReportLines(HitsBox(counts));
  if (plan->keeps && StoreNamedMatrix(engine, "OPM_PFIT", std::move(kept))) {
    out.WriteOutputLine("Predicted probabilities and outcomes are stored in matrix OPM_PFIT");
    out.WriteOutputLine("Last 4 columns are:[Actual,Fitted by MaxProb,Interval,AvgY]");
  }
  // More outcomes than the tables can show have already ended the report in PlanReport.
  if (options.choice->cross_tabulation) {
    constexpr size_t kAll[] = {0, 1, 2};
    PrintCrossTables(out, sample.y().name(), model.link, model.outcomes,
                     model.probit && model.probit->role == ProbitRole::Selection, counts, kAll);
  }
}

// Serves models that can give probabilities but no fixed index and thresholds. It prints the cross
// tables alone, with no listing, hits or matrix.
void ReportOrderedCrossTables(Engine& engine, const ModelOptions& options,
                              const EstimationSample& sample, LinkCdf link, size_t outcomes,
                              const TermList& inputs, const OutcomeProbabilitiesAt& probabilities) {
  if (!options.choice->cross_tabulation || engine.run().IsReplicatePass()) return;
  Output& out = engine.out();
  if (outcomes > kMostShownOutcomes) {
    out.WriteOutputLine("Cross tabulation can only be computed for J up to 8.");
    return;
  }
  const SeriesList values = GatherSeries(engine, sample, inputs);
  const auto is_missing = [missing = engine.data().missing()](double x) {
    return missing.Matches(x);
  };
  Counts counts(outcomes);
  for (size_t i = 0; i < sample.size(); ++i) {
    engine.run().ThrowIfStopped();
    const Vector row = ObservationOf(values, i);
    if (std::ranges::any_of(row, is_missing)) continue;
    std::optional<Vector> p = probabilities(row);
    // Like a missing input, an observation without probabilities is left out of the cells and of
    // the totals.
    if (!p) continue;
    // Holds the probabilities and nothing else, so Predict, which compares the index with the
    // thresholds, cannot be used on it.
    const OrderedModel::Point point{.probabilities = std::move(*p)};
    const auto most = point.MostProbable();
    counts.Add(static_cast<size_t>(sample.y()[i]),
               {most, most, static_cast<size_t>(point.MeanOutcome() + 0.5)}, point.probabilities);
  }
  // The index and the thresholds of a model whose index or thresholds are random have no interval.
  constexpr size_t kFromProbabilities[] = {0, 2};
  PrintCrossTables(out, sample.y().name(), link, outcomes, false, counts, kFromProbabilities);
}

}  // namespace rorode
