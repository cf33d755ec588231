/*
 * Writes a table of observations to a file, either as records from the caller's formatter or as
 * comma-separated rows, and then reports what was written. Both ways go through WriteFile, which
 * has the lines made in parallel, writes them in table order and commits the file at the end. A
 * line maker therefore runs on several threads at once: it may append only to the text it is
 * given, and anything else it changes must be safe to share, as the atomic flag of the CSV writer
 * is.
 */
#include "data/write/data_files.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>

#include "common/data_tables.h"
#include "common/engine.h"
#include "common/engine_host.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/text.h"
#include "format/files.h"
#include "numerics/parallel.h"

namespace rorode {
namespace {

// Only one batch of text is held in memory at a time, and the batch is also the step for progress
// and for the stop test.
constexpr std::size_t kLinesPerBatch = 1 << 15;
constexpr std::size_t kLinesPerTask = 1 << 10;
constexpr std::size_t kNamesPerLine = 8;
constexpr std::size_t kCsvLabelWidth = 16;

using LineMaker = std::function<void(std::size_t line, std::string& text)>;

constexpr std::string_view kWriteErrorText =
    "Error in WRITE operation. Check list, format or file.";

[[noreturn]] void FailToWrite(Engine& engine) {
  Fail(engine, Message::WriteFault, kWriteErrorText);
}

// The lines are put into text on all cores, a batch at a time.
void WriteFile(Engine& engine, const std::string& path, std::string_view header, std::size_t lines,
               const LineMaker& append_line) {
  // The file counts as finished only at Commit; a stop or an exception leaves this function before
  // that.
  std::optional<format::ReplacingFile> file = format::ReplacingFile::Open(path);
  if (!file) FailToOpenFile(engine, path);
  file->Write(header);
  // The number of batches is rounded up: 40000 lines make two.
  ProgressDisplay progress(engine.host(), (lines + kLinesPerBatch - 1) / kLinesPerBatch);
  for (std::size_t first = 0; first < lines; first += kLinesPerBatch) {
    engine.run().ThrowIfStopped();
    const std::vector<Block> blocks =
        CutIntoBlocks(std::min(kLinesPerBatch, lines - first), kLinesPerTask);
    // One text for each task, so the threads need no lock, and writing the texts in block order
    // keeps the lines in table order.
    std::vector<std::string> texts(blocks.size());
    ParallelFor(blocks.size(), [&](std::size_t b) {
      // Blocks count from 0 within the batch, so the batch's first line is added to get the line
      // of the table.
      for (std::size_t i = blocks[b].begin; i < blocks[b].end; ++i)
        append_line(first + i, texts[b]);
    });
    for (const std::string& text : texts) {
      if (!file->Write(text)) FailToWriteFile(engine, Message::WriteFault, kWriteErrorText, path);
    }
    progress.Step();
  }
  if (!file->Commit()) FailToWriteFile(engine, Message::WriteFault, kWriteErrorText, path);
}

// Ten names give a line of eight, which ends in a comma, and a line of two, which ends in a blank.
std::string NamesLines(const std::vector<std::string>& names) {
  std::string lines;
  for (std::size_t j = 0; j < names.size(); ++j) {
    const bool is_last = j + 1 == names.size();
    lines += LeftJustifyText(names[j], kNameLength) + (is_last ? ' ' : ',');
    if (is_last || (j + 1) % kNamesPerLine == 0) lines += '\n';
  }
  return lines;
}

// "c.txt" becomes "c.csv", and a path that ends in .csv in either case is kept. A dot in a
// directory name or at the start of the file name is no extension: "a.b/c" becomes "a.b/c.csv" and
// ".data" becomes ".data.csv".
std::string WithCsvExtension(std::string path) {
  if (UpperCaseText(path).ends_with(".CSV")) return path;
  // Without a slash, npos + 1 wraps round to 0, the start of the path.
  const std::size_t name = path.rfind('/') + 1;
  const std::size_t dot = path.rfind('.');
  if (dot != path.npos && dot > name) path.erase(dot);
  return path + ".csv";
}

// Seven decimals, or four beyond 1e10, and below 0.1 as many as keep seven significant digits;
// with an exponent where 18 columns would not show the value.
void AppendCsvNumber(std::string& text, double value) {
  constexpr std::ptrdiff_t kFieldWidth = 18;
  constexpr int kDecimals = 7;
  std::array<char, 32> digits;
  const auto write = [&](double number, std::chars_format style, int precision) {
    // If the digits do not fit, to_chars returns the end of the array; the length of 32 then
    // exceeds the field width below and selects the exponent form.
    return std::to_chars(digits.begin(), digits.end(), number, style, precision).ptr;
  };
  const double size = std::abs(value);
  const double whole = std::round(value) + 0.0;  // never -0
  // 3.0000004 is written as 3. A tiny value such as 5e-7 also passes here, as 0, but the size test
  // further down rewrites it with an exponent.
  const bool is_whole = size <= 1e8 && std::abs(value - whole) <= 1e-6;
  // For 0.00123 the logarithm gives 2.91, cut to 2, so nine decimals are written: 0.001230000,
  // which has seven significant digits.
  const int leading_zeros = size < 0.1 && size > 1e-6 ? static_cast<int>(-std::log10(size)) : 0;
  char* end = write(is_whole ? whole : value, std::chars_format::fixed,
                    is_whole      ? 0
                    : size > 1e10 ? 4
                                  : kDecimals + leading_zeros);
  // A true zero is kept out by size > 0 and stays "0".
  if (end - digits.data() > kFieldWidth || (size > 0 && size <= 1e-6)) {
    end = write(value, std::chars_format::scientific, 14);
  }
  text.append(digits.data(), end);
}

// Closes the row that began at `start`. It is not padded with blanks, which other programs would
// take into the last name or value.
void EndCsvRow(std::string& text, std::size_t start) {
  // Removes the comma after the last cell, so the caller must have ended the row with one. A row
  // whose single value is missing is then empty and becomes a point.
  text.pop_back();
  if (text.size() == start) text += '.';  // a blank line would not read back as a row
  text += '\n';
}

// The heading of the labels goes first, to match the label that starts each row. Without labels
// there must be at least one name.
std::string CsvHeader(std::vector<std::string> names, const ObservationLabels& labels) {
  if (!labels.labels.empty()) names.insert(names.begin(), SqueezeBlanks(labels.heading));
  if (names.front() == "ID") names.front() = "id";  // spreadsheets take "ID" for another format
  std::string header = SqueezeBlanks(Join(names, ",")) + ',';
  EndCsvRow(header, 0);
  return header;
}

std::string CsvLabel(std::string_view label) {
  std::string cell = LeftJustifyText(label, kCsvLabelWidth);
  // A comma or quote inside a label would split or open a cell, so it becomes a blank and the cell
  // needs no quoting.
  for (char& c : cell) {
    if (c == ',' || c == '"') c = ' ';
  }
  return cell;
}

}  // namespace

void WriteTextFile(Engine& engine, const std::string& path, const ObservationTable& table,
                   const RecordFormatter& formatter, NamesHeader header) {
  // The formatter runs inside the parallel tasks, so this catch depends on ParallelFor passing a
  // task's exception on to its caller.
  try {
    WriteFile(engine, path, header == NamesHeader::Written ? NamesLines(table.names()) : "",
              table.size(), [&](std::size_t line, std::string& text) {
                // One observation may give several records, each on its own line.
                for (const std::string& record : formatter(table.Line(line)))
                  (text += record) += '\n';
              });
  } catch (const format::FormatError&) {
    FailToWrite(engine);
  }
  // The count widens its field, with a blank before it, rather than show asterisks.
  const std::string rows = std::to_string(table.size());
  // 42 gets four blanks and fills six columns; 123456 gets one blank and takes seven.
  const std::string count = std::string(rows.size() < 6 ? 6 - rows.size() : 1, ' ') + rows;
  constexpr std::string_view kWritten =
      "('Written: Observations:',A,'; Variables:',I3,';Format: Text')";
  engine.out().Line(kWritten, count, table.width());
  engine.out().trace().Line(kWritten, count, table.width());
}

void WriteCsvFile(Engine& engine, std::string path, const ObservationTable& table) {
  path = WithCsvExtension(std::move(path));
  const ObservationLabels& labels = engine.table<ObservationLabels>();
  const bool has_labels = !labels.labels.empty();
  // Rows on different threads may set this; it is read only after WriteFile has returned, when all
  // rows are made.
  std::atomic<bool> dropped_values = false;
  const auto append_row = [&](std::size_t line, std::string& text) {
    const std::size_t start = text.size();
    // Labels belong to rows of the data area, which differ from lines of the table when the sample
    // skips rows.
    if (has_labels) (text += CsvLabel(labels.of_row(table.data_row(line)))) += ',';
    // The comma is added in the loop's step, so the continue for a missing value still writes it:
    // 1, missing, 3 becomes "1,,3".
    for (std::size_t j = 0; j < table.width(); ++j, text += ',') {
      const double value = table(line, j);
      if (table.IsMissing(value)) continue;
      if (table.holds_tags(j)) {
        text += Trim(UnpackNumberToName(value));
      } else if (std::isfinite(value)) {
        AppendCsvNumber(text, value);
      } else {
        // The cell stays empty, as for a missing value, and the flag brings up the warning after
        // the file is written.
        dropped_values = true;
      }
    }
    EndCsvRow(text, start);
  };
  WriteFile(engine, path, CsvHeader(table.names(), labels), table.size(), append_row);

  Output& out = engine.out();
  out.WriteOutputLine("Data written in .CSV format.");
  if (has_labels) out.WriteOutputLine("Observation labels were included in the first column.");
  if (dropped_values)
    out.WriteOutputLine("Warning: Values that are not finite were written as missing values.");
  out.WriteOutputLine("Wrote data file:");
  out.WriteOutputLine(path);
  out.Line("('Data file contains',I7,' observations and',I4,' variables.')", table.size(),
           table.width());
  if (has_labels) {
    out.Line("('First column contains observation labels in ',A8,'.')", labels.heading);
  }
}

}  // namespace rorode
