// The files of other programs, which know their own size.
#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "data/read/capacity.h"
#include "data/read/sources.h"
#include "data/readers/file_signature.h"
#include "data/readers/sheet.h"
#include "data/readers/stata_file.h"
#include "format/bytes.h"

namespace rorode {
namespace {

constexpr std::int64_t kMaxForeignVariables = 799;
constexpr std::int64_t kMaxSheetRows = 65'536;

// Gives the whole file as bytes, or throws a ReadFailure whose text depends on the kind of file
// asked for.
std::string LoadFile(const ReadOptions& options) {
  std::optional<std::string> bytes = format::ReadWholeFile(options.path.value_or(""));
  if (bytes) {
    // Looks at no more than the first kSignatureBytes. A description found there ends the read
    // before a reader tries to parse the bytes, and travels to the user as the note of the
    // failure.
    if (auto note = DescribeUnreadableFile(std::string_view(*bytes).substr(0, kSignatureBytes))) {
      ReadFailure failure(Message::ReadDataError,
                          options.kind == DataFileKind::Stata
                              ? "Indicated DTA file is not a Stata 114 format data file"
                              : "");
      failure.note = std::move(*note);
      throw failure;
    }
    return std::move(*bytes);
  }
  const DataFileKind kind = options.kind;
  throw ReadFailure(Message::ReadDataError,
                    kind == DataFileKind::Worksheet  ? "Could not open the WKS File listed below"
                    : kind == DataFileKind::Dif      ? "Could not open the DIF File listed below"
                    : kind == DataFileKind::Workbook ? "Could not locate the XLS File listed below"
                    : kind == DataFileKind::Stata
                        ? "Could not locate the Stata Data File listed below"
                        : "Could not locate the EViews Data File listed below");
}

// Reports the counts that were found before it fails, so that the user can see what the file
// claimed.
void RequireSensibleSize(Engine& engine, const ReadOptions& options, std::int64_t rows,
                         std::int64_t columns) {
  const bool is_limited =
      options.kind == DataFileKind::Worksheet || options.kind == DataFileKind::Workbook;
  // The counts are signed, so zero and negative ones are refused here. 799 columns pass and 800 do
  // not. The limit on rows holds for worksheets and workbooks; a DIF or Stata file may have more.
  if (rows > 0 && columns > 0 && columns <= kMaxForeignVariables &&
      (!is_limited || rows <= kMaxSheetRows)) {
    return;
  }
  ReportNumberedMessage(engine, Message::ReadFileLayoutRefused,
                        "Problem with worksheet file. Nonsense dimensions.");
  ReportNumberedMessage(engine, Message::ReadFileDimensions,
                        format::Text("('Found NREC=',I8,', NVAR=',I8)", rows, columns));
  Fail(engine, Message::ReadBadRecordCount);
}

void ReportStrayCell(Engine& engine, const ReadOptions& options, const Sheet& sheet) {
  // One cell is reported even if there are more. Its row and column count from 0, hence the 1
  // added to each for the user.
  const Sheet::Cell* const cell = sheet.FindStrayCell();
  if (!cell) return;
  if (options.destination == ReadDestination::Matrix) {
    return ReportNumberedMessage(
        engine, Message::ReadCellOutsideMatrix,
        format::Text("('Matrix is',I7,' by',I4,'. Cell is (',I7,',',I4,')!')", sheet.rows,
                     sheet.columns, cell->row + 1, cell->column + 1));
  }
  const std::string_view what = options.kind == DataFileKind::Worksheet ? "WKS cell" : "Cell";
  ReportNumberedMessage(engine, Message::ReadCellOutsideDataArea,
                        format::Text("('Data area is',I7,' by',I4,'. ',A,' is (',I7,',',I4,')!')",
                                     engine.data().rows(), engine.data().column_capacity(), what,
                                     cell->row + 1, cell->column + 1));
}

// `source` is a Sheet or a StataFile.
template <class Source>
NamedData Tabulate(Engine& engine, const ReadOptions& options, const Source& source,
                   std::size_t rows, std::vector<std::string> names) {
  // A Stata file meets this check for the first time here. For a sheet it repeats the one in
  // ReadSheet, now with the counts left after the names were taken.
  RequireSensibleSize(engine, options, static_cast<std::int64_t>(rows),
                      static_cast<std::int64_t>(names.size()));
  // The parser could not compare these, since a foreign file tells its number of records only once
  // it is open.
  if (options.destination == ReadDestination::Groups) RequireRecordPerGroup(engine, options, rows);
  // Comes before the conversion, so that data without room are refused before a table is built
  // from them.
  MakeRoomForData(engine, options, rows, names.size());
  // Must precede ResolveTextRules, which looks up ;TAGS and ;RECODE among the completed names.
  CompleteNames(engine, names, names.size());
  NamedData data{.table = source.ToTable(ResolveTextRules(engine, options, names))};
  // The column of labels leaves the names and the table together, which keeps both lists in step.
  // This waits until the table is built because the text rules hold column numbers that still
  // count the label column.
  if (options.label_field && *options.label_field < names.size() && !data.table.labels.empty()) {
    const auto field = static_cast<std::ptrdiff_t>(*options.label_field);
    data.label_heading = names[*options.label_field];
    names.erase(names.begin() + field);
    data.table.columns.erase(data.table.columns.begin() + field);
  }
  data.names = std::move(names);
  return data;
}

// Takes its own copy of the sheet, because rearranging it and taking its names both change it.
NamedData ReadSheet(Engine& engine, const ReadOptions& options, Sheet sheet) {
  if (options.by_variables) sheet.Transpose();
  // Has to come before the cast below, which would turn a negative count of columns into an
  // enormous size.
  RequireSensibleSize(engine, options, sheet.rows, sheet.columns);
  // Without ;NAMES these stay empty, and CompleteNames turns them into X and a number.
  std::vector<std::string> names(static_cast<std::size_t>(sheet.columns));
  if (options.names) names = sheet.TakeNames();
  NamedData data =
      Tabulate(engine, options, sheet, static_cast<std::size_t>(sheet.rows), std::move(names));
  // Comes last, so a sheet that is refused for its size or for lack of room gives no message about
  // a stray cell.
  ReportStrayCell(engine, options, sheet);
  return data;
}

}  // namespace

NamedData ReadForeignData(Engine& engine, const ReadOptions& options) {
  const std::string bytes = LoadFile(options);
  try {
    switch (options.kind) {
      case DataFileKind::Worksheet:
        return ReadSheet(engine, options, ReadWksFile(bytes));
      case DataFileKind::Dif:
        return ReadSheet(engine, options, ReadDifFile(bytes));
      case DataFileKind::Workbook:
        return ReadSheet(engine, options, ReadXlsFile(bytes));
      case DataFileKind::Stata: {
        // Rows appended by name can go into variables that exist already, so the file is given 0
        // instead of the number of variables in the data area.
        const bool appends = options.destination == ReadDestination::RowsByName;
        const StataFile file(bytes, appends ? 0 : engine.data().variable_count());
        return Tabulate(engine, options, file, file.rows(), file.names());
      }
      default:  // the layout of EViews work files is not published
        throw ReadFailure(Message::UnexpectedFileFormat);
    }
  } catch (const format::DamagedData&) {
    // Damage found while the table is built ends here too, since Tabulate runs inside the try
    // block. A ReadFailure thrown there passes through unchanged.
    throw ReadFailure(Message::ReadDataError);
  }
}

}  // namespace rorode
