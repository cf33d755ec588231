// Records in fixed columns, where a blank field is a missing value and not 0.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "data/readers/records.h"

namespace rorode {

struct BlankFieldTable {
  struct Field {
    std::size_t start;
    std::size_t width;
    std::size_t decimals;  // implied, when the field has no point
  };

  std::vector<std::vector<Field>> lines;  // the data fields of each line of an observation
  std::size_t lines_before = 0;
  std::size_t lines_after = 0;
};

// From a format in upper case and without blanks, made of nX, rFw.d, N(...) and "/".
BlankFieldTable ParseBlankFields(std::string_view layout);

DataTable ReadBlankFieldRecords(LineSource& lines, const BlankFieldTable& fields,
                                const RecordRequest& request);

}  // namespace rorode
