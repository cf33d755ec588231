// Stata data files of the formats 113 and 114.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/readers/data_table.h"

namespace rorode {

// A view of bytes that it does not own. Throws ReadFailure, or format::DamagedData when the file is
// shorter than its header says.
class StataFile {
 public:
  static constexpr std::size_t kMaxVariables = 850;

  // `defined` variables count towards the limit.
  StataFile(std::string_view bytes, std::size_t defined);

  std::size_t rows() const { return rows_; }
  const std::vector<std::string>& names() const { return names_; }

  // The label column keeps its place.
  DataTable ToTable(const TextRules& rules) const;

 private:
  bool big_endian_ = false;
  std::size_t rows_ = 0;
  std::vector<std::uint8_t> types_;
  std::vector<std::string> names_;
  std::string_view records_;
};

}  // namespace rorode
