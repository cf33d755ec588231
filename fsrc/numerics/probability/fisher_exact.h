// Fisher's exact test of independence in a two-way table of counts.
#pragma once

#include <optional>
#include <string_view>

#include "numerics/matrix.h"

namespace rorode {

// Cochran's condition for taking a part of the table by the chi-squared approximation.
struct HybridRule {
  double large_expectation = 5.0;
  double percent_large = 80.0;  // of the cells
  double least_expectation = 1.0;
};

// Why a table was not tested.
enum class ExactTestObstacle {
  TooManyRows,
  NegativeCell,
  AllZero,
  AllRoundToZero,
  OneColumn,
  TotalTooLarge,
  TooMuchWork,
  TooManyPaths,
  TooManyNodes,
};

// A warning, ready to be reported.
struct ExactTestFailure {
  ExactTestObstacle obstacle;
  std::string_view text;
};

struct ExactTestResult {
  double table_probability = 0.0;           // given the margins
  double p_value = 0.0;                     // the probability of all tables that are no more likely
  std::optional<ExactTestFailure> failure;  // then the figures mean nothing
};

// The counts are rounded to whole numbers. A table that needs too much memory or time fails.
ExactTestResult RunExactTableTest(const Matrix& counts, std::optional<HybridRule> hybrid = {});

}  // namespace rorode
