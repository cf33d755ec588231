// What stands before the records of text data: the names, and perhaps a format.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/readers/delimited_line.h"
#include "data/readers/line_source.h"

namespace rorode {

struct NamesLines {
  std::vector<std::string> names;  // upper case, at most 8 characters; empty for an unnamed field
  Dialect dialect;                 // as the lines show it
  std::vector<std::string> cut;    // the names of more than 8 characters, as the file has them
};

NamesLines ReadNamesLines(LineSource& lines, std::size_t count, Dialect expected);

// The name that a field of the names line gives: its first 8 characters in upper case, without
// blanks.
std::string CutName(std::string_view whole);

// Whether what was taken for names is a record of data.
bool NamesAreNumbers(const std::vector<std::string>& names);

// The items of the next line that is not blank. The line is left to be read.
std::vector<std::string> PeekItems(LineSource& lines, Dialect dialect);

// The dialect of records that have no names before them. The line is left to be read.
Dialect PeekDialect(LineSource& lines, Dialect expected);

// A format that takes exactly `count` lines.
std::string ReadFormatLines(LineSource& lines, std::size_t count);

// A format, if the next line begins with one.
std::optional<std::string> ReadLeadingFormat(LineSource& lines);

}  // namespace rorode
