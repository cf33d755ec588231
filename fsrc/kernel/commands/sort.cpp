/*
 * Orders the rows of the current sample by a key variable and moves the carried variables, and on
 * request the observation labels, along with it. The new order is worked out once as a list of
 * source rows, and each column is then rearranged by that same list. Columns are moved in a copy
 * of the data area, which replaces the real one at the end, so running out of memory on the way
 * leaves the data as it was.
 */
#include "kernel/commands/sort.h"

#include <algorithm>
#include <utility>

#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/descriptive_options.h"
#include "common/output.h"
#include "common/sample.h"

namespace rorode {
namespace {

// A drawn sample may hold a row several times, and in any order.
Sample DistinctRows(const Sample& sample) {
  // Otherwise rows drawn as 5,2,5 become 2,5, so that each place is filled once.
  if (!sample.is_drawn()) return sample;
  std::vector<size_t> rows(sample.begin(), sample.end());
  std::ranges::sort(rows);
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return Sample::OfRows(std::move(rows));
}

std::vector<VariableId> CarriedVariables(Engine& engine, const TermList& terms) {
  std::vector<VariableId> carried;
  for (const Term& term : terms) {
    if (!term.is_variable()) Fail(engine, Message::RhsUnknownVariable);
    // The constant has no column to move. A variable listed twice is kept once, because a second
    // move would shuffle the sorted column again.
    if (!term.is_one() && std::ranges::count(carried, term.variable) == 0) {
      carried.push_back(term.variable);
    }
  }
  return carried;
}

// The row from which each observation comes. Equal keys keep their order.
std::vector<size_t> SourceRows(ColumnView key, const Sample& rows, bool descending) {
  std::vector<std::pair<double, size_t>> keyed;
  keyed.reserve(rows.size());
  // The row is the second part of the pair and decides between equal keys. Descending order
  // negates the key instead of reversing the result, so ties still run upwards: keys 3,1,3 in rows
  // 0,1,2 give 1,0,2 ascending and 0,2,1 descending.
  for (const size_t row : rows) keyed.emplace_back(descending ? -key[row] : key[row], row);
  std::ranges::sort(keyed);
  std::vector<size_t> sources(keyed.size());
  std::ranges::transform(keyed, sources.begin(), &std::pair<double, size_t>::second);
  return sources;
}

void MoveLabels(std::vector<std::string>& labels, const Sample& rows,
                const std::vector<size_t>& sources) {
  // Labels that don't reach as far as the rows are left as they are, since the indexes below would
  // run past their end.
  if (labels.size() < rows.row_limit()) return;
  // Labels are read from a copy, as a place may be overwritten before its old label has been moved
  // on.
  const std::vector<std::string> unsorted = labels;
  for (size_t i = 0; i < rows.size(); ++i) labels[rows[i]] = unsorted[sources[i]];
}

}  // namespace

void RunSortCommand(Engine& engine, const ModelOptions& options) {
  const TermList& lhs = options.variables.lhs;
  // Sorting by the constant would change nothing, so the command ends without a message.
  if (lhs.front().is_one()) return;
  if (lhs.size() != 1 || !lhs.front().is_variable()) {
    engine.out().WriteOutputLine("SORT must have a LHS variable. Unable to continue.");
    AbandonCommand();
  }
  const VariableId key = lhs.front().variable;
  const std::vector<VariableId> carried = CarriedVariables(engine, options.variables.rhs);
  const Sample rows = DistinctRows(engine.sample());

  // On a copy, so that no variable is moved unless all are.
  DataAreaState data = engine.data();
  try {
    // Must be taken before the key column moves, for the order comes from the unsorted values.
    const auto sources = SourceRows(data.column(key), rows, options.descriptive->descending);
    data.MoveRows(key, rows, sources);
    for (const VariableId variable : carried) {
      // The key has been moved already, and moving it again would undo its order.
      if (variable != key) data.MoveRows(variable, rows, sources);
    }
    // Labels change in the engine itself and not in the copy, so they come after the column moves,
    // which may still run out of memory.
    if (options.output.labels) MoveLabels(engine.table<ObservationLabels>().labels, rows, sources);
  } catch (const std::bad_alloc&) {
    engine.out().Line("('Unable to allocate sufficient memory to sort',I8,' observations.')",
                      rows.size());
    engine.out().WriteOutputLine("SORT command cannot be carried out.");
    AbandonCommand();
  }
  engine.data() = std::move(data);

  const std::string note = format::Text("(A8,' was sorted carrying ',I3,' variables.')",
                                        engine.data().name(key), carried.size());
  engine.out().trace().WriteTraceLine(note);
  engine.out().WriteOutputLine(note);
}

}  // namespace rorode
