// The moments of a regression's columns, and the sum of the last of them (y) as BlockwiseSum adds
// it, formed by the pass that looks for missing values in them before the command fits it, so that
// the fit makes no pass of its own for them: engine.table<PreparedMoments>(). They hold for the
// columns that they were formed of, which are kept until the command ends: a write to the data
// meanwhile copies its column first, so that columns at the same place are the same values.
#pragma once

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "numerics/cross_products.h"
#include "numerics/shared_column.h"

namespace rorode {

class PreparedMoments {
 public:
  struct Prepared {
    CentredMoments moments;
    double last_sum = 0;
  };

  void Keep(std::vector<SharedColumn> columns, Prepared prepared) {
    columns_ = std::move(columns);
    prepared_ = std::move(prepared);
  }

  // What was kept of `columns`, if they are those kept, in that order; once only.
  std::optional<Prepared> Take(Columns columns) {
    const bool same =
        !columns_.empty() && columns.size() == columns_.size() &&
        std::equal(columns.begin(), columns.end(), columns_.begin(),
                   [](VectorView column, const SharedColumn& kept) {
                     return column.data() == kept.data() && column.size() == kept.size();
                   });
    std::optional<Prepared> taken;
    if (same) taken = std::move(prepared_);
    Drop();
    return taken;
  }

  void Drop() {
    columns_.clear();
    prepared_ = {};
  }

 private:
  std::vector<SharedColumn> columns_;
  Prepared prepared_;
};

}  // namespace rorode
