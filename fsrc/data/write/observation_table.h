// The values that WRITE, EXPORT and LIST put out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/data_area.h"
#include "common/term.h"

namespace rorode {

class ObservationTable {
 public:
  // The current sample.
  ObservationTable(Engine& engine, const TermList& terms);

  void SortBy(const SharedColumn& key, bool descending);

  std::size_t size() const { return order_.size(); }
  std::size_t width() const { return columns_.size(); }
  const std::vector<std::string>& names() const { return names_; }

  std::size_t data_row(std::size_t line) const { return rows_[order_[line]]; }
  double operator()(std::size_t line, std::size_t column) const {
    return columns_[column][order_[line]];
  }
  Vector Line(std::size_t line) const;
  bool IsMissing(double value) const { return missing_.Matches(value); }
  // Whether the column holds packed observation tags.
  bool holds_tags(std::size_t column) const { return holds_tags_[column]; }

 private:
  std::vector<std::string> names_;
  std::vector<SharedColumn> columns_;
  std::vector<bool> holds_tags_;
  std::vector<std::size_t> rows_;
  std::vector<std::size_t> order_;  // the observation of each line
  MissingValue missing_;
};

}  // namespace rorode
