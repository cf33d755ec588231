/*
 * Counts how often each distinct value of a variable occurs and prints the counts with their
 * percentages and running totals. TabulateFrequencies reads the options and the sample once and
 * then calls PrintFrequencies for one variable after another, with the same weights and labels.
 * Missing values take no part in the percentages.
 */
#include "statistics/tables/frequencies.h"

#include "common/engine.h"
#include "common/model_options.h"
#include "common/output.h"
#include "numerics/linear_algebra.h"
#include "statistics/described_data.h"
#include "statistics/text_table.h"

namespace rorode {

void TabulateFrequencies(Engine& engine, const ModelOptions& options) {
  RequireServedOptions(engine, options, "FREQ", "RHS RH1 WTS LAB");
  const EstimationSample sample = GatherDescribed(engine, options);
  const std::vector<std::string> labels = ReadLabels(engine, options.output.labels.value_or(""));
  engine.out().WriteResultsPageHeader();
  if (options.output.title) engine.out().WriteOutputLine(*options.output.title);
  const WeightMeaning meaning = MeaningOfWeights(options);
  for (const Series& x : sample.x) PrintFrequencies(engine, x, sample.weights, meaning, labels);
}

void PrintFrequencies(Engine& engine, const Series& x, VectorView weights, WeightMeaning meaning,
                      const std::vector<std::string>& labels) {
  constexpr size_t kMostValues = 1000;
  const ValidValues data(x, weights, engine.data().missing(), meaning);
  if (data.values.empty()) {
    return engine.out().WriteOutputLine(x.name() + " has no valid observations.");
  }
  const Categories categories(engine, x, kMostValues);
  Vector counts(categories.size());
  for (size_t i = 0; i < data.values.size(); ++i) {
    // Both the categories and the valid values come from x, so the lookup is expected to succeed;
    // value() would throw if it did not.
    counts[categories.Find(data.values[i]).value()] += data.weight(i);
  }
  const double total = Sum(counts);
  std::vector<std::string> names = categories.Labels();
  PutLabels(engine, x.name(), names, labels);
  TextTable table("Value", {"Frequency", "Percent", "Cumulative", "Cum. percent"});
  // Counts of 2, 3 and 5 give running totals of 2, 5 and 10, and cumulative percentages of 20, 50
  // and 100.
  double so_far = 0;
  for (size_t k = 0; k < counts.size(); ++k) {
    so_far += counts[k];
    table.AddRow(names[k], {CountFigure(counts[k]), Figure(100 * counts[k] / total, 2),
                            CountFigure(so_far), Figure(100 * so_far / total, 2)});
  }
  table.AddRule();
  table.AddRow("Total", {CountFigure(total), Figure(100, 2)});
  // A number of observations, not a sum of weights, unlike the rows above it.
  table.AddRow("Missing", {std::to_string(x.size() - data.values.size())});
  table.Print(engine, "Frequencies of " + x.name());
}

}  // namespace rorode
