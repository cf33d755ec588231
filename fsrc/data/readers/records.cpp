/*
 * Fills a DataTable record by record from free-format text, from text under a format, or from
 * binary numbers. Each of these readers hands CollectRecords a function that fills one row of
 * values and returns false at the end of the data, while CollectRecords runs the loop and keeps
 * the columns and the row count. In free format the table may first receive rows from
 * ReadRegularLines, and FreeFormatReader goes on after them. A record that cannot be read ends the
 * reading with a ReadFailure.
 */
#include "data/readers/records.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "data/readers/number_text.h"
#include "data/readers/regular_lines.h"
#include "format/bytes.h"
#include "format/format.h"
#include "format/input.h"

namespace rorode {
namespace {

constexpr std::size_t kRecordsPerProgressStep = 4096;

[[noreturn]] void FailAtRecord(std::size_t index) {
  throw ReadFailure(Message::ReadUnreadableRecord,
                    format::Text("('Unreadable data encountered at record',I7)", index + 1));
}

// Works on the same table that CollectRecords is filling: data_.table.rows is the index of the
// record being read, as the count grows only after ReadRecord() returns.
class FreeFormatReader {
 public:
  FreeFormatReader(LineSource& lines, Dialect dialect, const RecordRequest& request,
                   FreeFormatData& data)
      : lines_(lines), dialect_(dialect), request_(request), data_(data) {}

  bool ReadRecord(std::span<double> values) {
    const std::optional<std::size_t> label = request_.rules.label_field;
    const bool labelled = label && *label <= values.size();
    const std::size_t fields = values.size() + labelled;
    // A place that no field takes when there is no label, so that the test of each field reads no
    // empty optional.
    const std::size_t label_place = labelled ? *label : fields;
    // `field` counts the items taken, a label included, and `filled` the values alone; after the
    // label they differ by one.
    std::size_t field = 0;
    std::size_t filled = 0;
    while (field < fields) {
      if (field > 0 && IsOneLinePerRecord()) {
        // A short line of a delimited file lacks its last fields; the next line is a new record.
        std::fill(values.begin() + static_cast<std::ptrdiff_t>(filled), values.end(),
                  request_.rules.missing);
        data_.table.missing_converted += values.size() - filled;
        return true;
      }
      // A record may take several lines when the dialect has no delimiter or the data come by
      // variables. If the lines end within one, returning false discards its values.
      const std::optional<LineItems> line = NextItems();
      if (!line) return false;
      if (line->items.size() > std::max(fields, kMaxValuesPerLine)) {
        throw ReadFailure(Message::ReadTooManyVariables);
      }
      data_.space_delimited |= line->blanks_only;
      std::size_t i = 0;
      for (; i < line->items.size() && field < fields; ++i, ++field) {
        if (field == label_place) {
          data_.table.SetLabel(data_.table.rows, line->items[i]);
        } else {
          values[filled] = ValueOf(line->items[i], filled);
          ++filled;
        }
      }
      if (line->HoldsMoreThan(i)) {
        const format::LineReader* const file = lines_.file();
        data_.table.long_lines.Note(file ? line_number_ : data_.table.rows + 1, fields);
      }
    }
    return true;
  }

 private:
  bool IsOneLinePerRecord() const { return dialect_.delimiter && !request_.by_variables; }

  std::optional<LineItems> NextItems() {
    std::optional<std::string_view> line = lines_.Next();
    // One blank line is passed over; a second in a row ends the data, as ENDDATA does.
    if (line && Trim(*line).empty()) line = lines_.Next();
    if (!line || Trim(*line).empty() || IsEndOfDataLine(*line)) return std::nullopt;
    if (const format::LineReader* const file = lines_.file()) line_number_ = file->lines_read();
    LineItems split = SplitDelimitedLine(*line, dialect_);
    if (split.open_quote) split = SplitDelimitedLine(JoinQuotedLines(*line), dialect_);
    return split;
  }

  std::string JoinQuotedLines(std::string_view first) {
    // Copied before the loop calls Next(), which ends the life of the view in `first`.
    std::string joined(first);
    for (bool open = true; open;) {
      const std::optional<std::string_view> line = lines_.Next();
      if (!line) FailAtRecord(data_.table.rows);
      (joined += ' ') += *line;
      // The quote put in front stands for the one still open, so a next line of b",3 shows the
      // field closed.
      open = SplitDelimitedLine('"' + std::string(*line), dialect_).open_quote;
    }
    return joined;
  }

  double ValueOf(const std::string& item, std::size_t position) {
    if (const std::optional<double> number = ParseDataNumber(item, dialect_.point()))
      return *number;
    DataTable& table = data_.table;
    const TextRules& rules = request_.rules;
    // By variables, a record holds one variable: the record number is then the column, and the
    // position in it the row.
    const std::size_t column = request_.by_variables ? table.rows : position;
    // Without a tags column the optional is empty and equals no number. A tag is returned as
    // missing but not counted in missing_converted.
    if (column == rules.tags_column && !item.empty() && item != ".") {
      table.tags.push_back({request_.by_variables ? position : table.rows,
                            UpperCaseText(SqueezeBlanks(item)).substr(0, kDataNameWidth)});
      return rules.missing;
    }
    // Recoding comes before the count, so a text with a number of its own is not reported as
    // converted.
    if (const std::optional<double> recoded = rules.Recode(column, item)) return *recoded;
    ++table.missing_converted;
    if (!item.empty() && item != "." && column < table.columns.size()) {
      table.NoteText(column, item);
    }
    return rules.missing;
  }

  LineSource& lines_;
  Dialect dialect_;
  const RecordRequest& request_;
  FreeFormatData& data_;
  std::size_t line_number_ = 0;  // in the file, of the line that NextItems() read first
};

template <class Real>
DataTable ReadReals(std::string_view bytes, const BinaryLayout& layout,
                    const RecordRequest& request) {
  format::ByteReader file(bytes);
  DataTable table;
  CollectRecords(table, request, [&](std::span<double> values) {
    // Dividing avoids a product that could overflow, and an incomplete last record ends the
    // reading.
    if (file.remaining() / sizeof(Real) < layout.size) return false;
    const std::vector<Real> record = file.ReadArray<Real>(layout.size);
    for (std::size_t j = 0; j < values.size(); ++j) {
      values[j] = record[layout.columns.empty() ? j : layout.columns[j]];
    }
    return true;
  });
  return table;
}

}  // namespace

void CollectRecords(DataTable& table, const RecordRequest& request,
                    const std::function<bool(std::span<double>)>& read) {
  // Rows that the table already holds are kept, and the loop goes on from table.rows.
  table.columns.resize(request.values);
  std::vector<double> values(request.values);
  while (table.rows < request.records && read(values)) {
    for (std::size_t j = 0; j < values.size(); ++j) {
      const bool is_number = std::isfinite(values[j]);
      table.columns[j].push_back(is_number ? values[j] : request.rules.missing);
      table.missing_converted += !is_number;
    }
    // 10000 records bring two calls, at 4096 and 8192; the rest goes unreported.
    if (++table.rows % kRecordsPerProgressStep == 0 && request.progress) {
      request.progress(table.rows);
    }
  }
  table.Resize(table.rows, request.rules.missing);  // drops the label of an unfinished record
}

FreeFormatData ReadFreeFormatRecords(LineSource& lines, Dialect dialect,
                                     const RecordRequest& request) {
  FreeFormatData data;
  format::LineReader* const file = lines.file();
  if (file && dialect.delimiter && !request.by_variables && !request.rules.tags_column) {
    data.table = ReadRegularLines(*file, dialect, request);
  }
  FreeFormatReader reader(lines, dialect, request, data);
  CollectRecords(data.table, request,
                 [&](std::span<double> values) { return reader.ReadRecord(values); });
  // A failed read may look to the loop like the end of the lines, so it is asked for afterwards.
  if (file && file->failed()) FailAtRecord(data.table.rows);
  return data;
}

DataTable ReadFormattedRecords(LineSource& lines, std::string_view layout,
                               const RecordRequest& request) {
  const format::RecordSource source = [&]() -> std::optional<std::string_view> {
    const std::optional<std::string_view> line = lines.Next();
    return line && IsEndOfDataLine(*line) ? std::nullopt : line;
  };
  DataTable table;
  try {
    // Built within the try block, so that a layout it rejects with a FormatError becomes the fault
    // ReadFormatSyntax.
    const format::InputFormat fields(layout);
    CollectRecords(table, request, [&](std::span<double> values) {
      const format::ReadStatus status = fields.ReadNumbers(source, values);
      // A bad field stops the reading here, unlike in free format, where text becomes a missing
      // value.
      if (status == format::ReadStatus::kBadField) FailAtRecord(table.rows);
      return status == format::ReadStatus::kComplete;
    });
  } catch (const format::FormatError&) {
    throw ReadFailure(Message::ReadFormatSyntax);
  }
  if (lines.file() && lines.file()->failed()) FailAtRecord(table.rows);
  return table;
}

DataTable ReadBinaryRecords(std::string_view bytes, const BinaryLayout& layout,
                            const RecordRequest& request) {
  return layout.double_precision ? ReadReals<double>(bytes, layout, request)
                                 : ReadReals<float>(bytes, layout, request);
}

}  // namespace rorode
