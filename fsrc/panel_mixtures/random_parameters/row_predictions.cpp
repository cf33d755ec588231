/*
 * Computes a model's row values once and on request, stores them as variables in the data area and
 * prints them group by group. Control enters at KeepAndListRowPredictions, which asks
 * WantsRowPredictions first, then calls the caller's function, keeps what was named and hands the
 * listed values to one of two group printers. The values are indexed by position in the sample, so
 * they must follow the order of its rows and groups. PanelGroupNumbers is called beforehand by a
 * caller whose sample may have lost whole groups.
 */
#include "panel_mixtures/random_parameters/row_predictions.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/model_options.h"
#include "common/output.h"
#include "common/run_control.h"
#include "estimation/gather_sample.h"
#include "estimation/results/predictions.h"
#include "format/format.h"

namespace rorode {
namespace {

constexpr size_t kPeriodsInALine = 9;
constexpr size_t kShortRunPeriodsInALine = 7;
constexpr size_t kShortRunRulePeriods = 8;

// Stores nothing when the option was not given, when the model left the vector empty, or when no
// variable could be prepared. The emptiness test comes first, so no variable is prepared for
// values that do not exist.
void Keep(Engine& engine, const ModelOptions& options, const EstimationSample& sample,
          const OptionText& name, std::string_view default_name, const Vector& values) {
  if (!name || values.empty()) return;
  if (const std::optional<VariableId> variable =
          PrepareKeptVariable(engine, options, *name, default_name)) {
    StoreSeries(engine, sample, *variable, values);
  }
}

std::string Repeated(std::string_view piece, size_t times) {
  std::string text;
  for (size_t t = 0; t < times; ++t) text += piece;
  return text;
}

void ListHeading(Output& out, RowListing listing, size_t periods) {
  switch (listing) {
    case RowListing::FittedProbabilities:
      out.WriteOutputLine("Obs.  Periods Fitted probabilities and actual outcomes");
      break;
    case RowListing::Inefficiencies:
      out.WriteOutputLine("Obs.  Periods Estimated inefficiencies, E[u|v -/+ u]");
      break;
    case RowListing::Efficiencies:
      out.WriteOutputLine("Obs.  Periods Estimated Efficiencies, exp(-E[u|v -/+ u])");
      break;
    // This heading brings its own rule, whose first 21 characters span the group number, period
    // range and long-run value of a line.
    case RowListing::LongAndShortRunEfficiencies:
      out.WriteOutputLine("Estimated efficiencies: E[exp(-u1(i))|e] and E[exp(-u2(i,t))|e]");
      out.WriteOutputLine("Firm Observ Long Run| Short Run (time varying)");
      out.WriteOutputLine("--------------------+" +
                          Repeated("-------", std::min(kShortRunRulePeriods, periods)));
      return;
  }
}

// The width is that of a listing line: 13 characters of group number and period range, 6 for the
// first value and 7 for each later one. Three periods give 13 + 6 + 14 = 33, which is 12 + 3 * 7.
std::string Rule(size_t periods) {
  return std::string(12, '-') + Repeated("-------", std::min(kPeriodsInALine, periods));
}

// A list that is not empty must have an entry for each group of the sample, since the index is not
// checked.
size_t GroupNumber(std::span<const size_t> numbers, size_t group) {
  return numbers.empty() ? group + 1 : numbers[group];
}

// Each group in lines of up to nine periods, its number on the first. A value that cannot be
// computed shows the missing code, as it is kept.
void ListGroups(Output& out, const EstimationSample& sample, std::span<const size_t> numbers,
                const RowPredictions& rows, double missing) {
  const Series& y = sample.y();
  const bool outcomes = rows.listing == RowListing::FittedProbabilities;
  const std::string rule = Rule(sample.groups.largest_size());
  for (size_t g = 0; g < sample.groups.size(); ++g) {
    const Block group = sample.groups[g];
    for (size_t first = 0; first < group.size(); first += kPeriodsInALine) {
      const size_t last = std::min(first + kPeriodsInALine, group.size());
      std::string line =
          first == 0 ? format::Text("(I4,2X)", GroupNumber(numbers, g)) : std::string(6, ' ');
      line += format::Text("('|',I2.2,'-',I2.2,'|')", first + 1, last);
      std::string actual = format::Text("(6X,A6)", "Actual");
      for (size_t t = first; t < last; ++t) {
        const double value = rows.listed[group.begin + t];
        // The first value is one column narrower because the closing bar of the period range takes
        // that column. This keeps the values above the outcomes, which start after 12 characters
        // and take 7 each.
        line += std::isnan(value) ? format::Text(t == first ? "(F6.1)" : "(F7.1)", missing)
                                  : format::Text(t == first ? "(F6.4)" : "(F7.4)", value);
        actual += format::Text("(F7.1)", y[group.begin + t]);
      }
      out.WriteOutputLine(line);
      if (outcomes) out.WriteOutputLine(actual);
    }
    // Fitted probabilities get no rule here, as the line of outcomes already separates the rows.
    if (!outcomes) out.WriteOutputLine(rule);
  }
}

// Each group in lines of up to seven periods, each with the group's long-run efficiency.
void ListLongAndShortRun(Output& out, const EstimationSample& sample,
                         std::span<const size_t> numbers, const RowPredictions& rows) {
  for (size_t g = 0; g < sample.groups.size(); ++g) {
    const Block group = sample.groups[g];
    for (size_t first = 0; first < group.size(); first += kShortRunPeriodsInALine) {
      const size_t last = std::min(first + kShortRunPeriodsInALine, group.size());
      std::string line =
          first == 0 ? format::Text("(I4)", GroupNumber(numbers, g)) : std::string(4, ' ');
      // The long-run value is indexed by group and the short-run ones by row, so the model must
      // fill both vectors for this listing.
      line += format::Text("(2X,I2.2,'-',I2.2,F8.4,' |')", first + 1, last, rows.long_run[g]);
      for (size_t t = first; t < last; ++t) {
        line += format::Text("(F7.4)", rows.listed[group.begin + t]);
      }
      out.WriteOutputLine(line);
    }
  }
}

// With output off a listing request counts for nothing, so it alone does not cause the predictions
// to be computed.
bool Listed(Engine& engine, const ModelOptions& options) {
  return options.predictions.list && !engine.out().is_off();
}

}  // namespace

// A replicate pass neither keeps nor lists, whatever the command asks.
bool WantsRowPredictions(Engine& engine, const ModelOptions& options) {
  const PredictionOptions& asked = options.predictions;
  return !engine.run().IsReplicatePass() &&
         (Listed(engine, options) || asked.fitted || asked.residuals || asked.probabilities);
}

std::vector<size_t> PanelGroupNumbers(const EstimationSample& panel,
                                      const EstimationSample& sample) {
  std::vector<size_t> numbers;
  if (panel.groups.empty()) return numbers;
  // Both samples must have their rows in ascending order: g only moves forward, past panel groups
  // whose last row lies before the sample group's first. With panel groups ending at rows 4, 9 and
  // 14, sample groups starting at rows 0 and 11 get the numbers 1 and 3.
  size_t g = 0;
  for (size_t i = 0; i < sample.groups.size(); ++i) {
    const size_t row = sample.rows[sample.groups[i].begin];
    while (g + 1 < panel.groups.size() && panel.rows[panel.groups[g].end - 1] < row) ++g;
    numbers.push_back(g + 1);
  }
  return numbers;
}

void KeepAndListRowPredictions(Engine& engine, const ModelOptions& options,
                               const EstimationSample& sample,
                               std::span<const size_t> group_numbers,
                               const std::function<RowPredictions()>& predictions) {
  if (!WantsRowPredictions(engine, options)) return;
  const RowPredictions rows = predictions();
  const PredictionOptions& asked = options.predictions;
  Keep(engine, options, sample, asked.fitted, "YFIT", rows.fitted);
  Keep(engine, options, sample, asked.residuals, "RESID", rows.residual);
  Keep(engine, options, sample, asked.probabilities, "", rows.probability);
  // Keeping is done by now, so variables are stored even when nothing is listed.
  if (!Listed(engine, options) || rows.listed.empty()) return;
  Output& out = engine.out();
  ListHeading(out, rows.listing, sample.groups.largest_size());
  if (rows.listing == RowListing::LongAndShortRunEfficiencies) {
    return ListLongAndShortRun(out, sample, group_numbers, rows);
  }
  out.WriteOutputLine(Rule(sample.groups.largest_size()));
  ListGroups(out, sample, group_numbers, rows, engine.data().missing().code);
}

}  // namespace rorode
