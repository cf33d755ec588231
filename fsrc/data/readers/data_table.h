// What every reader of a data file fills, and how a reader gives up.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/data_area.h"
#include "common/message_table.h"

namespace rorode {

inline constexpr std::size_t kMaxLabelledRows = 65536;
inline constexpr std::size_t kRowLabelWidth = 16;
inline constexpr std::size_t kDataNameWidth = 8;

// The fields of a column that held something other than a number, and so were read as missing.
struct TextCells {
  std::size_t count = 0;
  std::string first;  // as the file has it

  void Note(std::string_view text) {
    if (count++ == 0) first = text;
  }
  // Takes back the last Note, of a field that is read again.
  void Forget() {
    if (--count == 0) first.clear();
  }
  void Add(const TextCells& more) {
    if (count == 0) first = more.first;
    count += more.count;
  }
};

// Lines that held fields beyond those of a record, which were not read. A delimiter that only
// closes a line leaves no field beyond it.
struct LongLines {
  std::size_t count = 0;
  std::size_t first = 0;   // its line in the file; of lines that follow the command, its record
  std::size_t fields = 0;  // of a record, a label among them

  void Note(std::size_t number, std::size_t record_fields) {
    if (count++ == 0) first = number;
    fields = record_fields;
  }
  void Add(const LongLines& more) {
    if (more.count == 0) return;
    if (count == 0) first = more.first;
    count += more.count;
    fields = more.fields;
  }
};

struct DataTable {
  struct Tag {
    std::size_t row;
    std::string text;
  };

  std::size_t rows = 0;
  std::vector<ReadColumn> columns;
  std::vector<std::string> labels;  // of the first rows
  std::vector<Tag> tags;            // the texts of the tags column, whose cells are still missing
  std::size_t missing_converted = 0;
  std::vector<TextCells> text_cells;  // by column; empty where no field held text
  LongLines long_lines;
  // The first rows, whose every value the reader has seen to lie within +-kLargestDataValue.
  std::size_t moderate_rows = 0;

  // A field of text, not empty and not ".", that was read as missing.
  void NoteText(std::size_t column, std::string_view text) {
    if (text_cells.size() <= column) text_cells.resize(columns.size());
    text_cells[column].Note(text);
  }
  void SetLabel(std::size_t row, std::string_view text);
  void Resize(std::size_t row_count, double fill);
  void Transpose();
};

// The numbers that stand for the texts of one column.
struct Recoding {
  struct Pair {
    std::string text;  // in upper case, without blanks
    double value;
  };
  std::size_t column = 0;
  std::vector<Pair> pairs;
};

// What becomes of fields that are not numbers.
struct TextRules {
  double missing = 0;
  std::optional<std::size_t> label_field;  // among the fields of a record, not among the variables
  std::optional<std::size_t> tags_column;
  std::vector<Recoding> recodings;

  std::optional<double> Recode(std::size_t column, std::string_view text) const;
};

// Told the number of records read so far. It may throw to stop the reading.
using ReadProgress = std::function<void(std::size_t)>;

struct ReadFailure : std::exception {
  // A message with a text of its own, reported ahead of the fault.
  struct Cause {
    Message message;
    std::string text;
  };

  explicit ReadFailure(Message reason, std::string words = {})
      : fault(reason), text(std::move(words)) {}
  ReadFailure(Cause first, Message reason) : fault(reason), cause(std::move(first)) {}

  Message fault;
  // The text of Message::ReadUnreadableRecord; with any other fault, a remark on the file as a
  // whole.
  std::string text;
  std::optional<Cause> cause;
  // What the file is, when it is of a kind that is not read: shown after its name.
  std::string note;
};

}  // namespace rorode
