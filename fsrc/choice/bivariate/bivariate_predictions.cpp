// The cells that a bivariate probit predicts: in tables against the observed ones, and listed.

#include <algorithm>
#include <cmath>

#include "choice/bivariate/bivariate_model.h"
#include "common/engine.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "estimation/gather_sample.h"
#include "estimation/results/predictions.h"
#include "numerics/probability/bivariate_normal.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

// The cells are numbered 2 y1 + y2.
constexpr size_t kCells = 4;
// ReportJointFrequencies subtracts the frequency table's length from this as an unsigned number,
// so the table must not outgrow it. The table has 17 lines, or 19 with the note on selection,
// which leaves 33 or 31.
constexpr size_t kBoxLinesOnPage = 50;

// The numbering is the order in which the shares of the cells stand in the sample's lhs: (1,0) is
// cell 2 and (0,1) is cell 1. The bit of value 2 is the first outcome and the bit of value 1 the
// second, which the tables below use to flip one outcome or both.
size_t CellOf(bool y1, bool y2) { return 2 * y1 + y2; }
size_t OutcomeOf(size_t cell, size_t equation) { return equation == 0 ? cell / 2 : cell % 2; }

// One bivariate probability and two marginals give all four cells. With both indexes and rho at
// zero, both is 0.25, each marginal leaves 0.5 - 0.25 = 0.25, and the rest is 0.25.
std::array<double, kCells> CellProbabilities(const BivariatePoint& at) {
  // An outcome is 1 where its disturbance exceeds minus its index, hence the upper tail at the
  // negated indexes.
  const double both = ExactBivariateNormalUpper(-at.z[0], -at.z[1], at.rho);
  // When the two terms nearly agree, rounding can take the difference just below zero; the floor
  // keeps a probability from being negative.
  const double only_first = std::max(StandardNormalCdf(at.z[0]) - both, 0.0);
  const double only_second = std::max(StandardNormalCdf(at.z[1]) - both, 0.0);
  return {std::max(1 - only_first - only_second - both, 0.0), only_second, only_first, both};
}

// Of equal probabilities the first wins, so a tie goes to the lowest cell: four of 0.25 predict
// (0,0).
size_t LikeliestCell(const std::array<double, kCells>& p) {
  return static_cast<size_t>(std::ranges::max_element(p) - p.begin());
}

// Observed cells by predicted cells.
class CellCounts {
 public:
  CellCounts(const BivariateModel& model, VectorView b) {
    const SeriesList variables = model.variables();
    // The member's own initializer has already given counts_ its four rows and columns, so it can
    // serve as the start of the sum that then replaces it.
    counts_ = ParallelSum(model.sample.size(), counts_, [&](Block block, Matrix& counts) {
      for (size_t i = block.begin; i < block.end; ++i) {
        // With selection, the first outcome is not observed here, so there is no observed cell to
        // count. This also makes total() the number selected.
        if (!model.IsSelected(i)) continue;
        ++counts(CellOf(model.Outcome(0, i), model.Outcome(1, i)),
                 LikeliestCell(CellProbabilities(model.At(b, ObservationOf(variables, i)))));
      }
    });
  }

  size_t operator()(size_t observed, size_t predicted) const {
    return static_cast<size_t>(counts_(observed, predicted));
  }
  size_t Observed(size_t cell) const { return static_cast<size_t>(Sum(counts_.row(cell))); }
  size_t Predicted(size_t cell) const { return static_cast<size_t>(Sum(counts_.column(cell))); }
  size_t total() const { return static_cast<size_t>(Sum(counts_.elements())); }

 private:
  Matrix counts_{kCells, kCells};
};

// Adds the observed and fitted lines for the given values of the first outcome; passing both
// values gives the total row, where seen[0] is the observed count of cells 0 and 2.
void AddFrequencyRow(ReportLines& box, const CellCounts& counts, std::string_view label,
                     std::initializer_list<bool> first_outcomes) {
  std::array<size_t, 2> seen{};
  std::array<size_t, 2> fitted{};
  for (const bool y1 : first_outcomes) {
    for (const bool y2 : {false, true}) {
      seen[y2] += counts.Observed(CellOf(y1, y2));
      fitted[y2] += counts.Predicted(CellOf(y1, y2));
    }
  }
  box.AddLine("('|    ',A6,'   |',4X,I6,3X,'|',2(3X,I6,3X,'|'))", label, seen[0], seen[1],
              seen[0] + seen[1]);
  box.AddLine("('|    Fitted   |',3X,'(',I6,')  |',2('  (',I6,')  |'))", fitted[0], fitted[1],
              fitted[0] + fitted[1]);
}

ReportLines FrequencyTable(const BivariateModel& model, const CellCounts& counts) {
  // The rule is a format and goes through AddLine, while the separator is literal text and goes
  // through AddText.
  constexpr char kRule[] = "('+',53('-'),'+')";
  constexpr char kSeparator[] = "|-------------+-------------+------------+------------+";
  ReportLines box;
  box.AddLine(kRule);
  box.AddText("| Joint Frequency Table for Bivariate Probit Model    |");
  box.AddText("| Predicted cell is the one with highest probability  |");
  box.AddLine(kRule);
  box.AddLine("('|',25X,A8,20X,'|')", model.OutcomeName(1));
  box.AddLine("('+',13('-'),'+',39('-'),'+')");
  box.AddLine("('|  ',A8,'   |       0            1         Total    |')", model.OutcomeName(0));
  box.AddText(kSeparator);
  AddFrequencyRow(box, counts, "     0", {false});
  box.AddText(kSeparator);
  AddFrequencyRow(box, counts, "     1", {true});
  box.AddText(kSeparator);
  AddFrequencyRow(box, counts, " Total", {false, true});
  box.AddText(kSeparator);
  if (model.has_selection()) {
    box.AddLine("('| Counts based on ',I6,' selected of ',I6,' in sample |')", counts.total(),
                model.sample.size());
    box.AddLine(kRule);
  }
  return box;
}

// Counts the observations where this equation's outcome is predicted correctly and the other's is
// not. For the first equation and value 1 these are counts(2, 3) + counts(3, 2), out of those
// observed in cells 2 and 3.
void AddOnlyOneCorrect(ReportLines& box, const CellCounts& counts, const std::string& name,
                       size_t equation) {
  // The bit of the other equation's outcome: 1 for the first equation, 2 for the second. The
  // exclusive or below flips that outcome alone.
  const size_t other_outcome = equation == 0 ? CellOf(false, true) : CellOf(true, false);
  box.AddLine("('| Only    ',A8,' correctly predicted',19X,'|')", name);
  for (const size_t value : {0, 1}) {
    size_t correct = 0;
    size_t observed = 0;
    for (size_t cell = 0; cell < kCells; ++cell) {
      if (OutcomeOf(cell, equation) != value) continue;
      correct += counts(cell, cell ^ other_outcome);
      observed += counts.Observed(cell);
    }
    box.AddLine("('|',9X,A8,' = ',I1,': ',I7,' of ',I7,' observations  |')", name, value, correct,
                observed);
  }
}

ReportLines PredictionSummary(const BivariateModel& model, const CellCounts& counts) {
  constexpr char kRule[] = "('+',56('-'),'+')";
  const std::string y1 = model.OutcomeName(0);
  const std::string y2 = model.OutcomeName(1);
  size_t neither = 0;
  // Subtracting from 3 flips both outcomes, pairing cell 0 with 3 and 1 with 2. Neither, only one
  // and both correct thus cover the 16 pairs of cells without overlap.
  for (size_t cell = 0; cell < kCells; ++cell) neither += counts(cell, kCells - 1 - cell);

  ReportLines box;
  box.AddLine(kRule);
  box.AddLine("('| Bivariate Probit Predictions for ',A8,' and ',A8,' |')", y1, y2);
  box.AddText("| Predicted cell (i,j) is cell with largest probability  |");
  box.AddLine("('| Neither ',A8,' nor ',A8,' predicted correctly      |')", y1, y2);
  box.AddLine("('|',23X,I7,' of ',I7,' observations  |')", neither, model.sample.size());
  AddOnlyOneCorrect(box, counts, y1, 0);
  AddOnlyOneCorrect(box, counts, y2, 1);
  box.AddLine("('| Both    ',A8,' and ',A8,' correctly predicted      |')", y1, y2);
  // This order makes the first outcome vary fastest: (0,0), (1,0), (0,1), (1,1).
  for (const size_t cell : {0, 2, 1, 3}) {
    box.AddLine("('|',9X,A8,' = ',I1,1X,A8,' = ',I1,': ',I7,' of ',I7,'  |')", y1,
                OutcomeOf(cell, 0), y2, OutcomeOf(cell, 1), counts(cell, cell),
                counts.Observed(cell));
  }
  box.AddLine(kRule);
  return box;
}

}  // namespace

void ReportJointFrequencies(Engine& engine, const BivariateModel& model, VectorView b) {
  const CellCounts counts(model, b);
  const ReportLines table = FrequencyTable(model, counts);
  Output& out = engine.out();
  if (!out.BreakPageAfter(kBoxLinesOnPage - table.lines().size())) out.WriteLineToOutputFile("");
  out.FlushReportLines(table);
  out.FlushReportLines(PredictionSummary(model, counts));
}

void ListBivariatePredictions(Engine& engine, const ModelOptions& options,
                              const BivariateModel& model, VectorView b) {
  const TermList& outcomes = model.terms.outcomes;
  const auto listing = [&](auto predict) {
    // The predictor is captured by value because it is a parameter of `listing` and the returned
    // listing outlives that call. The model and b are references, which last until both listings
    // below are done.
    const auto if_selected = [&model, b, predict](const ListedObservation& row) {
      // The last input is the second outcome, appended to the model's inputs below. At() reads
      // only the places of the model's own variables, so the extra value does not disturb the
      // indexes.
      if (model.has_selection() && row.x.back() < 0.5) {
        return Prediction{.status = Prediction::Status::NotSelected};
      }
      // A missing first outcome is passed on as NaN, which the predictor has to test for.
      return predict(model.At(b, row.x), row.y.value_or(std::nan("")), row.x.back());
    };
    return PredictionListing{.dependent = outcomes[0],
                             .inputs = Joined(model.inputs, {outcomes[1]}),
                             .predict = if_selected,
                             .last_headings = "Actual y1   Actual y2",
                             .first_headings = "Predctd. Y1  Predctd. Y2  Pr[y1,y2|x]",
                             .kept_by_res = ListingColumn::First,
                             .kept_by_prob = ListingColumn::Third};
  };
  ListPredictedValues(engine, options, listing([](const BivariatePoint& at, double y1, double y2) {
                        const std::array<double, kCells> p = CellProbabilities(at);
                        const size_t cell = LikeliestCell(p);
                        // The third column is the probability of the observed cell, p[2] for y1 =
                        // 1 and y2 = 0. A NaN must be caught first, since its comparison with 0.5
                        // is false and would read as y1 = 0.
                        return Prediction{
                            .predicted = static_cast<double>(OutcomeOf(cell, 1)),
                            .fourth = y1,
                            .fifth = y2,
                            .first = OutcomeOf(cell, 0),
                            .third = std::isnan(y1) ? y1 : p[CellOf(y1 >= 0.5, y2 >= 0.5)]};
                      }));

  // The density needs a second pass, as a listing has one third column. It takes the place of the
  // probabilities there, and the prediction options not named here return to their defaults, so
  // the first pass's requests are not served twice.
  ModelOptions densities = options;
  densities.predictions = {.fill = options.predictions.fill,
                           .clear_sample_only = options.predictions.clear_sample_only,
                           .probabilities = options.predictions.density};
  ListPredictedValues(
      engine, densities, listing([](const BivariatePoint& at, double, double) {
        // The density is that of the standardized indexes; it is not divided by their scales.
        return Prediction{.third =
                              BivariateNormalCdfAndDerivatives(at.z[0], at.z[1], at.rho).density};
      }));
}

}  // namespace rorode
