// [BY(key,index)]NAME=XBR(x,w): sums and means over the rows that share their codes, wherever they
// stand in the sample.
#include <cmath>
#include <map>
#include <string>

#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/names.h"
#include "common/sample.h"
#include "common/text.h"
#include "expressions/create/errors.h"
#include "expressions/create/forms.h"
#include "expressions/create/targets.h"
#include "numerics/transforms.h"

namespace rorode {
namespace {

// The count is tested after a code is added, so 2500 different keys pass and the 2501st fails; the
// index works alike with 100.
constexpr size_t kMostKeys = 2500;
constexpr size_t kMostIndexValues = 100;

// ONE stands for a key or a weight that was not given.
struct Aggregation {
  // A view into the text of the statement, `result` must not outlive that text.
  VariableId key;
  VariableId index;
  VariableId value;
  VariableId weight;
  std::string_view result;
  bool is_mean;
  bool is_logged;
};

// Cuts the statement at its punctuation. [BY(S,T)]Y=LOGXBR(X,W) gives key S, index T, result Y,
// value X and weight W; the function name ends with XBR and starts with LOG, so the result is the
// logarithm of a mean. A name without XBR at its end asks for a sum.
Aggregation ReadAggregation(Engine& engine, std::string_view text) {
  constexpr std::string_view kSyntax = "Error in setup for CREATE;[By(...,...)]name=fn(name)$";
  const auto variable = [&](std::string_view name) {
    return FoundOrFail(
        engine, name.starts_with('[') ? FindTagSet(engine, name) : LookupVariable(engine, name),
        kSyntax);
  };
  const std::string_view assignment = After(text, ')');
  const std::string_view call = After(assignment, '=');
  if (!text.starts_with("[BY(") || !assignment.starts_with(']') || !call.ends_with(')')) {
    FailCreate(engine, kSyntax);
  }
  const std::string_view codes = Before(After(text, '('), ')');
  const std::string_view function = Before(call, '(');
  const std::string_view operands = After(call.substr(0, call.size() - 1), '(');
  // A single code is the index, not the key: [BY(T)] groups by T alone under one shared key.
  const bool has_key = Contains(codes, ",");
  return {.key = has_key ? variable(Before(codes, ',')) : VariableId::One,
          .index = variable(has_key ? After(codes, ',') : codes),
          .value = variable(Before(operands, ',')),
          .weight = Contains(operands, ",") ? variable(After(operands, ',')) : VariableId::One,
          .result = Before(assignment.substr(1), '='),
          .is_mean = function.ends_with("XBR"),
          .is_logged = function.size() > 3 && function.starts_with("LOG")};
}

[[noreturn]] void FailToAggregate(Engine& engine, std::string_view reason) {
  ReportNumberedMessage(engine, Message::CreateRefused, reason);
  FailCreate(engine, "Encountered in computing aggregated variables.");
}

// For each observation, the number of its code, from 0 in the order of appearance.
std::vector<size_t> NumberCodes(Engine& engine, VariableId variable, size_t most,
                                std::string_view too_many) {
  std::map<double, size_t> known;
  std::vector<size_t> numbers;
  for (const double code : GatherTerm(engine, variable)) {
    if (!IsIntegerValue(code)) {
      FailToAggregate(engine, "Noninteger index found in group sums computation.");
    }
    // known.size() is taken before the insertion, and a code already present keeps its number, so
    // the codes 7, 3, 7 become 0, 1, 0. Rounding makes codes that differ by a tiny error the same
    // key.
    numbers.push_back(known.try_emplace(std::round(code), known.size()).first->second);
    if (known.size() > most) FailToAggregate(engine, too_many);
  }
  return numbers;
}

struct Cell {
  double sum = 0.0;
  double weight = 0.0;
  // Tells a group whose rows were all skipped, which gives the missing code, from one whose sum
  // happens to be 0.
  bool has_values = false;
};

double ResultOf(Engine& engine, const Aggregation& aggregation, const Cell& cell) {
  if (!cell.has_values) return engine.data().missing().code;
  // Only a mean divides by the weights, so a plain sum accepts a total weight of zero or less.
  if (aggregation.is_mean && cell.weight <= 0.0) {
    FailToAggregate(engine, "Nonpositive sum of weights in group sums.");
  }
  const double result = aggregation.is_mean ? cell.sum / cell.weight : cell.sum;
  if (!aggregation.is_logged) return result;
  if (result <= 0.0) FailToAggregate(engine, "Nonpositive sum for computed for SumLogs.");
  return std::log(result);
}

void Aggregate(Engine& engine, const Aggregation& aggregation) {
  const std::vector<size_t> keys = NumberCodes(
      engine, aggregation.key, kMostKeys, "Table is full. More than 2500 groups being aggregated.");
  const std::vector<size_t> indexes =
      NumberCodes(engine, aggregation.index, kMostIndexValues,
                  "Table is full. Index variable takes more than 100 values.");
  const SharedColumn values = GatherTerm(engine, aggregation.value);
  const SharedColumn weights = GatherTerm(engine, aggregation.weight);
  const MissingValue missing = engine.data().missing();

  std::map<std::pair<size_t, size_t>, Cell> cells;
  for (size_t i = 0; i < values.size(); ++i) {
    // A row with a missing value or weight adds nothing, but still receives the result of its
    // group below. Values 2 and 4 with weights 1 and 3 make a sum of 14, a weight of 4 and a mean
    // of 3.5.
    if (missing.Matches(values[i]) || missing.Matches(weights[i])) continue;
    Cell& cell = cells[{keys[i], indexes[i]}];
    cell = {cell.sum + weights[i] * values[i], cell.weight + weights[i], true};
  }
  Vector results(values.size());
  for (size_t i = 0; i < results.size(); ++i) {
    // The lookup adds an empty cell for a group that had no usable rows, and ResultOf turns it
    // into the missing code.
    results[i] = ResultOf(engine, aggregation, cells[{keys[i], indexes[i]}]);
  }
  // The target is made only after every result is known, so a failure in ResultOf comes before any
  // variable is added or changed.
  engine.data().Scatter(CreateTarget(engine, aggregation.result), engine.sample(), results);
}

}  // namespace

void ComputeGroupSums(Engine& engine, std::string_view text) {
  for (const std::string_view statement : Split(text, '/')) {
    // Each statement is stored before the next is read, so a later one can use the result of an
    // earlier one.
    Aggregate(engine, ReadAggregation(engine, statement));
  }
}

}  // namespace rorode
