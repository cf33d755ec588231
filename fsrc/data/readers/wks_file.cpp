// Worksheets of the WKS family: records of a type, a length and a body.
#include "data/readers/sheet.h"
#include "format/bytes.h"

namespace rorode {
namespace {

// The four cell types are consecutive, and ReadWksFile picks them out by that range.
enum RecordType : std::uint16_t {
  kBeginning = 0,
  kEnd = 1,
  kRange = 6,
  kIntegerCell = 13,
  kNumberCell = 14,
  kLabelCell = 15,
  kFormulaCell = 16,  // with its last result, a number
};

struct Record {
  std::uint16_t type;
  format::ByteReader body;
};

// The body gets a reader of its own, limited to the record's length, so bytes left unread in it do
// not disturb the next record.
Record NextRecord(format::ByteReader& file) {
  const auto type = file.Read<std::uint16_t>();
  return {type, format::ByteReader(file.Bytes(file.Read<std::uint16_t>()))};
}

// In the order of the file, columns before rows; its size is also the length expected of a range
// record.
struct Range {
  std::int16_t first_column, first_row, last_column, last_row;
};

// Works on a copy of the reader, so ReadWksFile afterwards goes through the same records from the
// start.
Range FindRange(format::ByteReader file) {
  for (Record record = NextRecord(file); record.type != kEnd; record = NextRecord(file)) {
    if (record.type != kRange || record.body.remaining() != sizeof(Range)) continue;
    const std::vector<std::int16_t> corners = record.body.ReadArray<std::int16_t>(4);
    const Range range{corners[0], corners[1], corners[2], corners[3]};
    // The first range of the right length decides. If it is reversed, the file is refused without
    // looking for another.
    if (range.last_column < range.first_column || range.last_row < range.first_row) break;
    return range;
  }
  throw ReadFailure(Message::ReadDataError);
}

}  // namespace

Sheet ReadWksFile(std::string_view bytes) {
  format::ByteReader file(bytes);
  if (file.Read<std::uint16_t>() != kBeginning || file.Read<std::uint16_t>() != 2) {
    throw ReadFailure(Message::UnexpectedFileFormat);
  }
  file.Skip(2);  // the version
  const Range range = FindRange(file);
  // Both corners belong to the range: rows 0 to 9 make 10.
  Sheet sheet{.rows = range.last_row - range.first_row + 1,
              .columns = range.last_column - range.first_column + 1,
              .text_prefix = 1};
  for (Record record = NextRecord(file); record.type != kEnd; record = NextRecord(file)) {
    if (record.type < kIntegerCell || record.type > kFormulaCell) continue;
    format::ByteReader& body = record.body;
    body.Skip(1);  // the display format
    // Negative for a cell before the corner: column 0 in a range from column 2 gives -2.
    const int column = body.Read<std::int16_t>() - range.first_column;
    const int row = body.Read<std::int16_t>() - range.first_row;
    if (record.type == kLabelCell) {
      // The alignment mark stays in the text, and text_prefix accounts for it.
      sheet.AddText(row, column, body.Bytes(body.remaining()));
    } else {
      const double value = record.type == kIntegerCell ? body.Read<std::int16_t>()
                                                       : body.Read<double>();  // and a formula
      sheet.cells.push_back({row, column, value});
    }
  }
  return sheet;
}

}  // namespace rorode
