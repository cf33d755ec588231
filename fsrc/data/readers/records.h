// The records of text and binary data, read into a table with a row for each record.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "data/readers/data_table.h"
#include "data/readers/delimited_line.h"
#include "data/readers/line_source.h"

namespace rorode {

inline constexpr std::size_t kMaxValuesPerLine = 2000;

struct RecordRequest {
  std::size_t values = 0;     // in a record, not counting a label
  std::size_t records = 0;    // at most; the table has fewer rows if the data end first
  bool by_variables = false;  // a record is a variable, so the text rules go by record
  TextRules rules;
  ReadProgress progress;
};

struct FreeFormatData {
  DataTable table;
  bool space_delimited = false;
};

// In free format a record may run over several lines; in a CSV, TSV or semicolon file it is one
// line, whose missing last fields are missing values. What a line holds beyond its record is
// dropped, and the table counts such lines. The data end with the lines, at ENDDATA or at two
// blank lines.
FreeFormatData ReadFreeFormatRecords(LineSource& lines, Dialect dialect,
                                     const RecordRequest& request);

DataTable ReadFormattedRecords(LineSource& lines, std::string_view layout,
                               const RecordRequest& request);

// Little-endian reals without record marks.
struct BinaryLayout {
  bool double_precision = false;
  std::size_t size = 0;              // values in a record of the file
  std::vector<std::size_t> columns;  // those to keep; empty for the first ones
};

DataTable ReadBinaryRecords(std::string_view bytes, const BinaryLayout& layout,
                            const RecordRequest& request);

// Adds rows to `table` for as long as `read` fills a record and more are wanted.
void CollectRecords(DataTable& table, const RecordRequest& request,
                    const std::function<bool(std::span<double>)>& read);

}  // namespace rorode
