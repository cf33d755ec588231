// The intervals of a histogram.
#pragma once

#include <optional>

#include "statistics/described_data.h"

namespace rorode {

// Each holds its lower limit, and the last holds its upper limit too.
struct Bins {
  Vector limits;          // ascending
  bool discrete = false;  // a bin round each whole number

  size_t size() const { return limits.size() - 1; }
  double width(size_t k) const { return limits[k + 1] - limits[k]; }
  double centre(size_t k) const { return limits[k] + width(k) / 2; }
  bool have_equal_widths() const;

  // The weight in each. Values outside all of them are not counted.
  Vector Count(const ValidValues& data) const;
};

// As ;Int, ;Limits, ;Width or ;Bin ask, or else round limits that suit the data.
Bins ChooseBins(Engine& engine, const ModelOptions& options, const ValidValues& data);

}  // namespace rorode
