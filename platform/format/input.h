// Input through format strings such as "(I4,2X,3F8.2/5F10.0)".
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "format/layout.h"

namespace rorode::format {

// Gives the next record, which must stay valid until the next call, or nothing at the end.
using RecordSource = std::function<std::optional<std::string_view>()>;

enum class ReadStatus { kComplete, kEndOfData, kBadField };

// Each read starts on a new record and takes as many as its format and its list ask for. A short
// record counts as padded with blanks, and a blank number field is 0. A comma ends a number field
// early. A field with no point has d implied decimals. A format that cannot be used throws
// FormatError.
class InputFormat {
 public:
  using Field = std::variant<double, std::string>;
  struct Fields {
    ReadStatus status;
    std::vector<Field> values;  // those read before the read ended
  };

  explicit InputFormat(std::string_view layout) : layout_(layout) {}

  // Fills `numbers` from I, F, E, D and G fields.
  ReadStatus ReadNumbers(const RecordSource& source, std::span<double> numbers) const;
  // Reads `count` fields, of which the A fields give texts.
  Fields ReadFields(const RecordSource& source, std::size_t count) const;

 private:
  Layout layout_;
};

}  // namespace rorode::format
