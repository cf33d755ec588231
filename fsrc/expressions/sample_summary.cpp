/*
 * Computes statistics of a column and sifts out missing values, from one column or from several
 * together. Summarize and IsBinary do not look for missing values, so these have to be removed
 * beforehand if they are not to count as data. No function here keeps any state.
 */
#include "expressions/sample_summary.h"

#include <algorithm>
#include <cmath>

#include "numerics/linear_algebra.h"
#include "numerics/parallel.h"

namespace rorode {

// Two passes in extended precision, so that a large mean costs the variance no digits.
ColumnSummary Summarize(VectorView values) {
  // An empty column has neither a mean nor a smallest value, so it must leave before the division
  // and minmax.
  if (values.empty()) return {};
  long double sum = 0.0;
  for (const double value : values) sum += value;
  const long double mean = sum / values.size();
  long double squares = 0.0;
  for (const double value : values) squares += (value - mean) * (value - mean);
  const auto [smallest, largest] = std::ranges::minmax(values);
  // Equal values give exactly 0 however the mean was rounded, and a single value is never divided
  // by 0. For 1, 2 and 3 the squares add up to 2 and the variance is 1.
  const double variance =
      smallest == largest ? 0.0 : static_cast<double>(squares / (values.size() - 1));
  return {.count = values.size(),
          .sum = static_cast<double>(sum),
          .mean = static_cast<double>(mean),
          .variance = variance,
          .standard_deviation = std::sqrt(variance),
          .smallest = smallest,
          .largest = largest};
}

Vector WithoutMissing(VectorView values, MissingValue missing) {
  Vector valid;
  valid.reserve(values.size());
  for (const double value : values) {
    if (!missing.Matches(value)) valid.push_back(value);
  }
  return valid;
}

bool HasMissing(VectorView values, MissingValue missing) {
  return std::ranges::any_of(values, [missing](double value) { return missing.Matches(value); });
}

bool IsBinary(VectorView values, double tolerance) {
  // With the default tolerance 1.00005 passes as 1, but 0.001 does not pass as 0.
  const auto is_outcome = [tolerance](double value) {
    return std::min(std::abs(value), std::abs(value - 1.0)) <= tolerance;
  };
  // The blocks are looked at on all cores, each up to its first value that is no outcome.
  const size_t blocks_with_others = ParallelSum(
      values.size(), size_t{0},
      [&](Block block, size_t& count) {
        count += !std::all_of(values.begin() + block.begin, values.begin() + block.end, is_outcome);
      },
      kCheapGrain);
  return blocks_with_others == 0;
}

std::vector<Vector> CompleteCases(std::span<const SharedColumn> columns, MissingValue missing) {
  // A row is kept in all columns or in none, so entry k of each result is the same observation:
  // {1, missing, 3} and {4, 5, missing} leave {1} and {4}.
  std::vector<size_t> complete;
  for (size_t i = 0; i < columns.front().size(); ++i) {
    const auto is_missing = [&](const SharedColumn& column) { return missing.Matches(column[i]); };
    if (std::ranges::none_of(columns, is_missing)) complete.push_back(i);
  }
  std::vector<Vector> cases;
  for (const SharedColumn& column : columns) cases.push_back(Gather(column, complete));
  return cases;
}

}  // namespace rorode
