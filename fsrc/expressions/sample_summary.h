// Summaries of a column that may have missing values.
#pragma once

#include <span>
#include <vector>

#include "common/data_area.h"
#include "numerics/matrix.h"
#include "numerics/shared_column.h"

namespace rorode {

// Of no values at all, everything is 0.
struct ColumnSummary {
  size_t count = 0;
  double sum = 0.0;
  double mean = 0.0;
  double variance = 0.0;  // with the divisor count - 1, or 1 for a single value
  double standard_deviation = 0.0;
  double smallest = 0.0;
  double largest = 0.0;
};

ColumnSummary Summarize(VectorView values);

Vector WithoutMissing(VectorView values, MissingValue missing);
bool HasMissing(VectorView values, MissingValue missing);

// Whether every value is 0 or 1.
bool IsBinary(VectorView values, double tolerance = 1e-4);

// The columns, of which there is at least one, less the observations in which any is missing.
std::vector<Vector> CompleteCases(std::span<const SharedColumn> columns, MissingValue missing);

}  // namespace rorode
