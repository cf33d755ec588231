// Text and binary data: their names, their layout and their end.
#include <algorithm>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/engine_host.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "common/text.h"
#include "data/read/capacity.h"
#include "data/read/sources.h"
#include "data/readers/text_header.h"

namespace rorode {
namespace {

constexpr int kMaxNamesLines = 80;
constexpr std::size_t kProgressSteps = 100;

using RecordReader = std::function<DataTable(const RecordRequest&)>;

// The names of the variables, and of the field that holds labels.
struct Columns {
  std::vector<std::string> names;
  std::optional<std::size_t> label_field;
  std::string label_heading;

  void TakeLabelHeading(std::size_t field) {
    label_field = field;
    if (field >= names.size()) return;
    label_heading = names[field];
    names.erase(names.begin() + static_cast<std::ptrdiff_t>(field));
  }
};

std::size_t CountNamesLines(Engine& engine, const ReadOptions& options) {
  if (!options.names) return options.variables ? 0 : 1;
  if (Contains(Before(*options.names, '='), "(")) return 0;
  // A lone name that is also a scalar's, such as N, is a name.
  const std::string_view word = After(*options.names, '=');
  if (options.variables == 1 && !ParseNumber(word)) return 0;
  const int count = ResolveInteger(engine, word).value_or(0);
  if (count > kMaxNamesLines) Fail(engine, Message::TooManyNameLines);
  return static_cast<std::size_t>(std::max(count, 0));
}

// NAMES(X2=AGE,X5=WAGE)
std::vector<std::string> ParseRenamedColumns(Engine& engine, std::string_view items,
                                             std::size_t count) {
  std::vector<std::string> names(count);
  for (const std::string_view item : Split(Before(items, ')'), ',')) {
    const int column =
        item.starts_with('X') ? ParseDigitString(Before(item.substr(1), '=')).value_or(0) : 0;
    if (column < 1 || static_cast<std::size_t>(column) > count) Fail(engine, Message::InvalidName);
    names[column - 1] = ShortName(After(item, '='));
  }
  return names;
}

Columns ColumnsOfCommand(Engine& engine, const ReadOptions& options) {
  const std::size_t count = *options.variables;
  Columns columns{.names = std::vector<std::string>(count), .label_field = options.label_field};
  if (!options.names) return columns;
  if (Contains(Before(*options.names, '='), "(")) {
    columns.names = ParseRenamedColumns(engine, After(*options.names, '('), count);
    return columns;
  }
  columns.names.clear();
  for (const std::string_view name : Split(Before(After(*options.names, '='), ')'), ',')) {
    if (!name.empty()) columns.names.push_back(ShortName(name));
  }
  if (options.label_field) columns.TakeLabelHeading(*options.label_field);
  if (columns.names.size() != count) Fail(engine, Message::ReadTooFewNames);
  return columns;
}

// Whether IMPORT is to take the first column for labels: it holds text, and has no other use.
bool BeginsWithLabels(const ReadOptions& options, const std::vector<std::string>& names,
                      const std::vector<std::string>& first_record) {
  if (!options.import || options.label_field || names.size() < 2 || first_record.empty()) {
    return false;
  }
  const std::string& name = names.front();
  if (options.tags && ShortName(*options.tags) == name) return false;
  if (options.recode && (Contains(*options.recode, "(" + name + "(") ||
                         Contains(*options.recode, "," + name + "("))) {
    return false;
  }
  const std::string& item = first_record.front();
  // Other programs write a missing number as NA or NaN, which is no label.
  const std::string word = UpperCaseText(item);
  if (word == "NA" || word == "NAN") return false;
  return !item.empty() && (IsLetter(item[0]) || item[0] == '_');
}

class TextReader {
 public:
  TextReader(Engine& engine, const ReadOptions& options, LineSource& lines)
      : engine_(engine), options_(options), lines_(lines), format_(options.format) {
    if (options.kind == DataFileKind::Csv) dialect_.delimiter = ',';
    if (options.kind == DataFileKind::Tsv) dialect_.delimiter = '\t';
  }

  Columns ReadHeader() {
    const std::size_t names_lines = CountNamesLines(engine_, options_);
    Columns columns =
        names_lines > 0 ? ColumnsOfFile(names_lines) : ColumnsOfCommand(engine_, options_);
    if (names_lines == 0 && columns.names.size() > 1) dialect_ = PeekDialect(lines_, dialect_);
    if (options_.format_lines > 0) {
      format_ = ReadFormatLines(lines_, options_.format_lines);
    } else if (format_.empty() && !options_.blank_fields && !dialect_.delimiter) {
      format_ = ReadLeadingFormat(lines_).value_or("");
    }
    return columns;
  }

  DataTable ReadRecords(const RecordRequest& request) {
    if (options_.blank_fields)
      return ReadBlankFieldRecords(lines_, *options_.blank_fields, request);
    if (!format_.empty()) return ReadFormattedRecords(lines_, format_, request);
    FreeFormatData data = ReadFreeFormatRecords(lines_, dialect_, request);
    space_delimited_ = data.space_delimited;
    return std::move(data.table);
  }

  bool space_delimited() const { return space_delimited_; }

 private:
  Columns ColumnsOfFile(std::size_t line_count) {
    NamesLines header = ReadNamesLines(lines_, line_count, dialect_);
    dialect_ = header.dialect;
    Columns columns{.names = std::move(header.names)};
    std::vector<std::string>& names = columns.names;
    if (options_.import && NamesAreNumbers(names)) {
      lines_.Backspace();
      names.assign(PeekItems(lines_, dialect_).size(), "");
    } else {
      ReportCutNames(header.cut);
    }
    const std::vector<std::string> first_record = PeekItems(lines_, dialect_);
    // A delimiter that only closes the lines makes no column, nor do empty columns after the last
    // name. A names line of delimiters alone names none: there each field but a closing one is a
    // column, of missing values where the lines are empty too.
    const auto ends_in_empty_column = [&] {
      return !names.empty() && names.back().empty() &&
             names.size() > options_.variables.value_or(1) &&
             (first_record.size() < names.size() || first_record[names.size() - 1].empty());
    };
    const bool named = std::ranges::any_of(names, [](const std::string& n) { return !n.empty(); });
    if (ends_in_empty_column()) names.pop_back();
    while (named && ends_in_empty_column()) names.pop_back();
    if (options_.label_field) columns.TakeLabelHeading(*options_.label_field);
    if (names.size() < options_.variables.value_or(1)) Fail(engine_, Message::ReadTooFewNames);
    names.resize(options_.variables.value_or(names.size()));
    if (BeginsWithLabels(options_, names, first_record)) {
      // A header of one name fewer than the fields, as some programs write it, names only the
      // variables. A delimiter that closes the lines adds a field to neither.
      const std::size_t fields = first_record.size() - (first_record.back().empty() ? 1 : 0);
      if (names.back().empty() && fields == names.size() &&
          names.size() > options_.variables.value_or(1)) {
        names.pop_back();
      }
      if (fields == names.size() + 1) {
        columns.label_field = 0;
      } else {
        columns.TakeLabelHeading(0);
      }
    }
    return columns;
  }

  // A name is 8 characters; one that is cut may later be looked for under its whole spelling.
  void ReportCutNames(const std::vector<std::string>& cut) const {
    if (cut.empty()) return;
    ReportWarning(engine_, Message::NamesCut, "Names of more than 8 characters were cut:");
    for (const std::string& name : cut) {
      engine_.out().Line("(A,' is ',A)", name, CutName(name));
    }
  }

  Engine& engine_;
  const ReadOptions& options_;
  LineSource& lines_;
  Dialect dialect_;
  std::string format_;
  bool space_delimited_ = false;
};

void ReportEndOfData(Engine& engine, const ReadOptions& options, std::size_t records) {
  if (records == 0) Fail(engine, Message::ReadDataError);
  engine.out().Line("('Last observation read from data file was',I8)", records);
  if (!options.path) engine.out().WriteOutputLine("End of data listing in edit window was reached");
  if (options.by_variables) Fail(engine, Message::ReadDataError);
}

// The data of a file may end before the file does, at ENDDATA or at two blank lines. What follows
// stays unread, as scripts and stored files expect, but the user is told that it is there.
void ReportLinesLeftUnread(Engine& engine, LineSource& lines) {
  const format::LineReader* const file = lines.file();
  if (!file) return;
  lines.Backspace();
  const std::optional<std::string_view> last = lines.Next();
  if (!last) return;
  const std::size_t end = file->lines_read();
  const std::string at = std::to_string(end);
  const std::string where = IsEndOfDataLine(*last) ? "at ENDDATA in line " + at
                            : Trim(*last).empty() && end > 1
                                ? "at the blank lines " + std::to_string(end - 1) + " and " + at
                                : "in line " + at;
  std::size_t left = 0;
  for (std::optional<std::string_view> line; (line = lines.Next());) left += !Trim(*line).empty();
  if (left == 0) return;
  ReportWarning(engine, Message::DataLeftInFile,
                "Data ended " + where + " of the file; " + std::to_string(left) +
                    (left == 1 ? " line that follows was" : " lines that follow were") +
                    " not read.");
}

// A line with more fields than a record takes may hold a delimiter inside a text, or a column
// without a name; the fields after the record's are dropped, but not in silence.
void ReportLongLines(Engine& engine, const LongLines& lines, bool in_file) {
  if (lines.count == 0) return;
  const std::string first = in_file ? "line " + std::to_string(lines.first) + " of the file"
                                    : "record " + std::to_string(lines.first);
  const std::string which = in_file ? " lines" : " records";
  ReportWarning(engine, Message::DataLeftInFile,
                "Fields beyond the " + std::to_string(lines.fields) +
                    " of a record were not read: " +
                    (lines.count == 1
                         ? first
                         : std::to_string(lines.count) + which + " held more, the first " + first) +
                    (lines.count == 1 ? " held more." : "."));
}

// Data of unstated length are read to their end, and the data area is fitted to them afterwards.
void FitToDataArea(Engine& engine, const ReadOptions& options, DataTable& table) {
  const DataAreaState& data = engine.data();
  if (data.variable_count() > 0 && table.rows > data.rows()) {
    ReportWarning(
        engine, Message::ReadObservationsDoNotFit,
        format::Text("('Warning:',I7,' observations would not fit.')", table.rows - data.rows()));
    table.Resize(data.rows(), data.missing().code);
  }
  MakeRoomForData(engine, options, table.rows, table.columns.size());
}

NamedData ReadRecords(Engine& engine, const ReadOptions& options, Columns columns,
                      const RecordReader& read) {
  const std::size_t variables = columns.names.size();
  MakeRoomForData(engine, options, options.records.value_or(1), variables);
  CompleteNames(engine, columns.names, variables);
  // One more than can ever fit, so that the excess shows.
  const std::size_t most = std::min(kMaxRows, engine.data().cells() / variables) + 1;
  RecordRequest request{.values = variables,
                        .records = options.records.value_or(most),
                        .by_variables = options.by_variables,
                        .rules = ResolveTextRules(engine, options, columns.names)};
  request.rules.label_field = columns.label_field;
  if (options.by_variables) std::swap(request.values, request.records);

  ProgressDisplay display(engine.host(), kProgressSteps);
  request.progress = [&, shown = std::size_t{0}](std::size_t records) mutable {
    engine.run().ThrowIfStopped();
    for (; shown < records * kProgressSteps / request.records; ++shown) display.Step();
  };
  DataTable table = read(request);
  if (table.rows < request.records) ReportEndOfData(engine, options, table.rows);
  if (options.by_variables) table.Transpose();
  if (!options.records) FitToDataArea(engine, options, table);
  return {std::move(table), std::move(columns.names), std::move(columns.label_heading),
          request.rules.tags_column};
}

// Before anything is sized by ;NVAR.
void RequireRoomForStatedSize(Engine& engine, const ReadOptions& options) {
  if (!options.variables) return;
  MakeRoomForData(engine, options, options.records.value_or(1), *options.variables);
}

}  // namespace

void CompleteNames(Engine& engine, std::vector<std::string>& names, std::size_t count) {
  names.resize(count);
  for (std::size_t j = 0; j < count; ++j) {
    if (names[j].empty()) names[j] = "X" + std::to_string(engine.data().variable_count() + j + 1);
  }
}

NamedData ReadTextData(Engine& engine, const ReadOptions& options, LineSource& lines) {
  RequireRoomForStatedSize(engine, options);
  TextReader reader(engine, options, lines);
  bool ended = true;
  NamedData data =
      ReadRecords(engine, options, reader.ReadHeader(), [&](const RecordRequest& request) {
        DataTable table = reader.ReadRecords(request);
        ended = table.rows < request.records;
        return table;
      });
  if (!options.path && !ended) {  // a closing ENDDATA is not a command
    const std::optional<std::string_view> line = lines.Next();
    if (line && !IsEndOfDataLine(*line)) lines.Backspace();
  }
  ReportLongLines(engine, data.table.long_lines, lines.file() != nullptr);
  if (options.path && ended) ReportLinesLeftUnread(engine, lines);
  if (reader.space_delimited()) {
    engine.out().WriteOutputLine("Reading data file as space delimited format.");
  }
  return data;
}

NamedData ReadBinaryData(Engine& engine, const ReadOptions& options) {
  const std::optional<std::string> bytes = format::ReadWholeFile(options.path.value_or(""));
  if (!bytes) FailToOpenFile(engine, options.path.value_or(""));
  RequireRoomForStatedSize(engine, options);
  Columns columns{.names = std::vector<std::string>(*options.variables)};
  if (CountNamesLines(engine, options) == 0) columns = ColumnsOfCommand(engine, options);
  const std::size_t record_bytes =
      options.binary.size * (options.binary.double_precision ? sizeof(double) : sizeof(float));
  bool ended = false;
  NamedData data =
      ReadRecords(engine, options, std::move(columns), [&](const RecordRequest& request) {
        DataTable table = ReadBinaryRecords(*bytes, options.binary, request);
        ended = table.rows < request.records;
        return table;
      });
  // Bytes that make no whole record tell of a layout that is not the file's.
  if (const std::size_t left = bytes->size() % record_bytes; ended && left > 0) {
    ReportWarning(engine, Message::DataLeftInFile,
                  "The file ends within a record; its last " + std::to_string(left) +
                      " bytes were not read.");
  }
  return data;
}

}  // namespace rorode
