/*
 * Evaluates the probability of every pair of outcomes for each observation, takes the most
 * probable pair as the prediction, and reports the results. The pairs are found first, in
 * parallel, and the later steps read that one result: the optional listing, the series kept for
 * the user, and the table of joint frequencies, which counts predicted rather than observed pairs.
 * The check of the two names for ;Keep stands apart so that a caller can run it before estimating.
 */
#include "choice/ordered/bivariate_predictions.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/text.h"
#include "estimation/gather_sample.h"
#include "estimation/results/predictions.h"
#include "format/fitted_numbers.h"
#include "likelihoods/ordered/thresholds.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// With eight columns and a total, the rule is 11 + 7 * 9 = 74 characters long.
constexpr size_t kMostColumns = 8;

// For each observation: the pair, its probability, and the probability of the observed pair.
struct PredictedPairs {
  std::array<Vector, 2> outcomes;
  // Starts at zero and serves as the running maximum while PredictPair goes through the pairs.
  Vector probability;
  Vector observed_probability;
};

void PredictPair(const BivariateOrderedModel& model, size_t i, PredictedPairs& pairs) {
  const auto& [first, second] = model.equations;
  for (size_t j = 0; j < first.outcomes(); ++j) {
    for (size_t k = 0; k < second.outcomes(); ++k) {
      // Moves each outcome's limits by the index to bound the disturbance. With index 0.5 and one
      // free threshold of 1.2, outcome 1 has a disturbance between -0.5 and 0.7.
      const double p =
          NormalRectangle(OutcomeLimits(first.thresholds, j).Less(first.indexes[i]),
                          OutcomeLimits(second.thresholds, k).Less(second.indexes[i]), model.rho)
              .value;
      const auto y1 = static_cast<double>(j);
      const auto y2 = static_cast<double>(k);
      // Must come before the next test, which skips the rest of the step for a pair that is not
      // the best so far.
      if (first.y[i] == y1 && second.y[i] == y2) pairs.observed_probability[i] = p;
      // A tie keeps the earlier pair, so the lower first outcome wins, and then the lower second
      // one.
      if (p <= pairs.probability[i]) continue;
      pairs.outcomes[0][i] = y1;
      pairs.outcomes[1][i] = y2;
      pairs.probability[i] = p;
    }
  }
}

void ListPairs(Engine& engine, const BivariateOrderedModel& model, const PredictedPairs& pairs) {
  const auto& [first, second] = model.equations;
  Output& out = engine.out();
  out.Line("(/59('-')/'Predictions for Bivariate Ordered Probit Model')");
  out.WriteOutputLine("Predicted bivariate outcome has the highest probability");
  out.Line("('Bivariate outcome (',A8,',',A8,'). RHO =',F8.5)", first.y.name(), second.y.name(),
           model.rho);
  out.Line("('Observation   Actual   P(actual)  Predicted   P(predicted)'/59('-'))");
  for (size_t i = 0; i < first.y.size(); ++i) {
    engine.run().ThrowIfStopped();
    out.Line("(A,I11,',',I2,F11.6,I8,',',I2,F15.6)", format::FormatCount(i + 1, 5),
             std::lround(first.y[i]), std::lround(second.y[i]), pairs.observed_probability[i],
             std::lround(pairs.outcomes[0][i]), std::lround(pairs.outcomes[1][i]),
             pairs.probability[i]);
  }
}

Matrix Frequencies(const BivariateOrderedModel& model, const PredictedPairs& pairs) {
  const auto& [first, second] = pairs.outcomes;
  Matrix counts(model.equations[0].outcomes(), model.equations[1].outcomes());
  for (size_t i = 0; i < first.size(); ++i) {
    ++counts(static_cast<size_t>(first[i]), static_cast<size_t>(second[i]));
  }
  return counts;
}

// A table that is too wide is turned on its side.
void PrintFrequencies(Engine& engine, const BivariateOrderedModel& model, Matrix counts) {
  const bool turned = counts.columns() > kMostColumns;
  if (turned) counts = Transpose(counts);
  // Only the columns are limited. A 5 by 10 table is turned to 10 by 5 and fits, but a 9 by 10 one
  // is too wide either way.
  if (counts.columns() > kMostColumns) {
    Fail(engine, Message::BivariateOrderedRefused,
         "Unable to display frequency table. Both dimensions > 8.");
  }
  Output& out = engine.out();
  const std::string rule = "---------+-" + std::string(7 * (counts.columns() + 1), '-');
  const auto print_row = [&](std::string line, VectorView values) {
    for (const double count : Concatenate(values, {{Sum(values)}})) {
      line += " " + format::FormatCount(static_cast<size_t>(count), 6);
    }
    out.WriteOutputLine(line);
  };
  // The flag serves as an index: 0 names the first variable for the rows and 1 the second, while
  // !turned gives the other one for the columns.
  std::string heading = format::Text("(A8,' |')", model.equations[turned].y.name());
  for (size_t k = 0; k < counts.columns(); ++k) heading += format::Text("(I7)", k);

  out.Line("(/'Frequencies for Predicted Joint Outcomes'/A/9X,'|      ',A8)", rule,
           model.equations[!turned].y.name());
  out.Line("(A/A,'  Total'/A)", rule, heading, rule);
  for (size_t j = 0; j < counts.rows(); ++j)
    print_row(format::Text("(I5,4X,'|')", j), counts.row(j));
  out.WriteOutputLine(rule);
  // These are the column sums, to which print_row adds the grand total.
  print_row("Total    |", TransposeTimes(counts, Vector(counts.rows(), 1.0)));
  out.Line("(A/)", rule);
}

}  // namespace

void CheckKeptPair(Engine& engine, const ModelOptions& options) {
  const OptionText& names = options.predictions.fitted;
  if (names && (Before(*names, ',').empty() || After(*names, ',').empty())) {
    Fail(engine, Message::BivariateOrderedRefused,
         "Check setup for ;KEEP = name1,name2. Found an error.");
  }
}

void ReportPredictedPairs(Engine& engine, const ModelOptions& options,
                          const EstimationSample& sample, const BivariateOrderedModel& model) {
  const Vector zeros(sample.size());
  PredictedPairs pairs{{zeros, zeros}, zeros, zeros};
  // Each observation writes only its own elements, so the blocks need no locks.
  ParallelBlocks(sample.size(), [&](Block block) {
    for (size_t i = block.begin; i < block.end; ++i) PredictPair(model, i, pairs);
  });
  if (options.predictions.list) ListPairs(engine, model, pairs);
  const auto keep = [&](std::string_view name, VectorView values) {
    if (const std::optional<VariableId> variable = PrepareKeptVariable(engine, options, name)) {
      StoreSeries(engine, sample, *variable, values);
    }
  };
  if (const OptionText& names = options.predictions.fitted) {
    keep(Before(*names, ','), pairs.outcomes[0]);
    keep(After(*names, ','), pairs.outcomes[1]);
  }
  if (const OptionText& name = options.predictions.probabilities) keep(*name, pairs.probability);

  // This can fail for a table too wide both ways, but by then ;List, ;Keep and ;Prob have been
  // served.
  PrintFrequencies(engine, model, Frequencies(model, pairs));
}

}  // namespace rorode
