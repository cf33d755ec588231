// The moments of a regression's columns, formed by the pass that looks for missing values in them
// before the command fits it, so that the fit makes no pass of its own for them:
// engine.table<PreparedMoments>(). They hold for the columns that they were formed of, which are
// kept until the command ends: a write to the data meanwhile copies its column first, so that
// columns at the same place are the same values.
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
  void Keep(std::vector<SharedColumn> columns, CentredMoments moments) {
    columns_ = std::move(columns);
    moments_ = std::move(moments);
  }

  // The moments of `columns`, if they are those kept, in that order; once only.
  std::optional<CentredMoments> Take(Columns columns) {
    const bool same =
        !columns_.empty() && columns.size() == columns_.size() &&
        std::equal(columns.begin(), columns.end(), columns_.begin(),
                   [](VectorView column, const SharedColumn& kept) {
                     return column.data() == kept.data() && column.size() == kept.size();
                   });
    std::optional<CentredMoments> taken;
    if (same) taken = std::move(moments_);
    Drop();
    return taken;
  }

  void Drop() {
    columns_.clear();
    moments_ = {};
  }

 private:
  std::vector<SharedColumn> columns_;
  CentredMoments moments_;
};

}  // namespace rorode
