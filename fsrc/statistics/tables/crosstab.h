// CROSSTAB: two-way tables of counts, and tests that their rows and columns are independent.
#pragma once

#include <string>
#include <vector>

#include "criteria/series.h"
#include "statistics/described_data.h"

namespace rorode {

class Engine;
struct ModelOptions;

struct ContingencyTable {
  struct Side {
    std::string name;
    std::vector<std::string> labels;
  };

  Side rows;
  Side columns;
  Matrix counts;
  size_t missing = 0;  // the observations that lack either value
};

// Empty weights are all 1; relative ones average 1 over the observations counted.
ContingencyTable CountPairs(Engine& engine, const Series& rows, const Series& columns,
                            VectorView weights = {}, WeightMeaning meaning = WeightMeaning::Counts);

// With the totals of the rows and the columns.
void PrintCounts(Engine& engine, const ContingencyTable& table);

// The counts and the chi-squared and G-squared tests, which are kept as CSQRD and GSQRD.
void CrossTabulate(Engine& engine, const ContingencyTable& table);

void RunCrosstabCommand(Engine& engine, const ModelOptions& options);

}  // namespace rorode
