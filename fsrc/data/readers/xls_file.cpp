// Workbooks in the binary interchange file format (BIFF), bare or inside a compound file.
#include <algorithm>
#include <bit>

#include "data/readers/compound_file.h"
#include "data/readers/sheet.h"
#include "format/bytes.h"
#include "format/format.h"

namespace rorode {
namespace {

using namespace std::string_view_literals;

enum RecordType : std::uint16_t {
  kFormulaCell = 6,
  kEnd = 10,
  kContinuation = 60,
  kWindow = 61,
  kSeveralRkCells = 189,
  kStringTable = 252,
  kSharedStringCell = 253,
  kDimensions = 512,
  kNumberCell = 515,
  kLabelCell = 516,
  kRkCell = 638,
  kFirstNonsenseType = 32768,
};

// The zero byte makes the sv suffix necessary, as a plain literal would end there when turned into
// a view.
constexpr std::string_view kNewestBeginning = "\x09\x08\x10\x00"sv;
constexpr std::uint32_t kMaxSheetRows = 65536;
constexpr std::size_t kFormatIndexSize = 2;

// The option flags of a string.
constexpr std::uint8_t kWideCharacters = 1;
constexpr std::uint8_t kPhoneticData = 4;
constexpr std::uint8_t kFormattingRuns = 8;

// Every string of the shared table is converted when the table is read, so one wide character
// there stops the reading even if no cell of the first sheet uses it.
[[noreturn]] void FailOnWideText() {
  throw ReadFailure({Message::ReadTextTooWide, "A names cell is not ascii text. Cannot read file."},
                    Message::ReadDataError);
}

// Characters of 16 bits are taken as the 8-bit text that a writer could have stored, as far as
// each fits in 8 bits; count is in characters.
std::string ReadCharacters(format::ByteReader& body, std::size_t count, std::uint8_t flags) {
  if ((flags & kWideCharacters) == 0) return std::string(body.Bytes(count));
  std::string text;
  for (const std::uint16_t character : body.ReadArray<std::uint16_t>(count)) {
    if (character > 0xFF) FailOnWideText();
    text += static_cast<char>(character);
  }
  return text;
}

// The characters of a string that a record holds, of the count still to come.
std::size_t CharactersHeld(const format::ByteReader& body, std::size_t count, std::uint8_t flags) {
  // With 10 wide characters to come and 6 bytes left, the record holds 3.
  return std::min(count, body.remaining() / ((flags & kWideCharacters) ? 2 : 1));
}

struct Record {
  std::uint16_t type;
  format::ByteReader body;
};

// Makes a single forward pass: shared strings, then dimensions, then cells. Cells need the strings
// for their texts and the corner for their positions. An object serves for one sheet, because
// reading moves sheet_ out and leaves file_ advanced.
class WorkbookReader {
 public:
  // The version is judged by the first four bytes, so the stream has to open with its beginning
  // record.
  explicit WorkbookReader(std::string_view stream)
      : file_(stream), newest_(stream.starts_with(kNewestBeginning)) {}

  Sheet ReadFirstSheet() {
    // The two row numbers take 4 bytes each in the newest form and 2 in the older ones, hence the
    // difference of 4.
    const std::size_t dimensions_size = newest_ ? 14 : 10;
    Record record = NextRecord();
    for (; record.type != kDimensions || record.body.remaining() != dimensions_size;
         record = NextRecord()) {
      // ReadStringTable takes the continuation records from file_ itself, so the loop goes on
      // behind them. Once strings have been stored, a further table is ignored.
      if (record.type == kStringTable && strings_.empty()) ReadStringTable(record.body);
    }
    ReadDimensions(record.body);
    for (record = NextRecord(); record.type != kEnd && record.type != kWindow;
         record = NextRecord()) {
      ReadCells(record);
    }
    return std::move(sheet_);
  }

 private:
  Record NextRecord() {
    const auto type = file_.Read<std::uint16_t>();
    const auto length = file_.Read<std::uint16_t>();
    if (type >= kFirstNonsenseType) {
      FailAsDamaged(format::Text(
          "('Record Type=',I7,'(',I3,')',' is nonsense. Unreadable XLS file.')", type, length));
    }
    // Checked before the body is taken, so that a record cut short is reported as a damaged
    // workbook with its own message.
    if (length > file_.remaining()) FailAsDamaged("File contents do not match header record.");
    return {type, format::ByteReader(file_.Bytes(length))};
  }

  [[noreturn]] static void FailAsDamaged(std::string text) {
    throw ReadFailure({Message::ReadDamagedWorkbook, std::move(text)}, Message::ReadDataError);
  }

  format::ByteReader NextContinuation() {
    const Record record = NextRecord();
    if (record.type != kContinuation) throw format::DamagedData();
    return record.body;
  }

  // The table runs on through continuation records. One that splits the characters of a string
  // opens with the string's flags again.
  void ReadStringTable(format::ByteReader body) {
    body.Skip(4);  // the number of uses
    const auto count = body.Read<std::uint32_t>();
    for (std::uint32_t i = 0; i < count; ++i) {
      // A string that starts in a new record has its usual length and flags, with no extra flags
      // byte before them.
      if (body.at_end()) body = NextContinuation();
      const std::size_t length = body.Read<std::uint16_t>();
      auto flags = body.Read<std::uint8_t>();
      // Formatting runs take 4 bytes each and stand behind the characters, followed by the
      // phonetic data. With 3 runs and 10 phonetic bytes the trailer is 22. Both sizes come before
      // the characters and must be read first.
      std::size_t trailer = (flags & kFormattingRuns) ? 4 * body.Read<std::uint16_t>() : 0;
      if (flags & kPhoneticData) trailer += body.Read<std::uint32_t>();
      std::string& text =
          strings_.emplace_back(ReadCharacters(body, CharactersHeld(body, length, flags), flags));
      // The text has one byte for each character however it was stored, so its size tells how many
      // are still to come. If 6 of 10 were read as 8-bit characters, the next record may hold the
      // other 4 as wide ones, by its own flags.
      while (text.size() < length) {
        body = NextContinuation();
        flags = body.Read<std::uint8_t>();
        text += ReadCharacters(body, CharactersHeld(body, length - text.size(), flags), flags);
      }
      // A trailer continues without a flags byte: of 22 bytes with 8 left here, 14 are skipped in
      // the next record.
      while (trailer > body.remaining()) {
        trailer -= body.remaining();
        body = NextContinuation();
      }
      body.Skip(trailer);
    }
  }

  void ReadDimensions(format::ByteReader body) {
    const auto read_row = [&]() -> std::int64_t {
      return newest_ ? body.Read<std::uint32_t>() : body.Read<std::uint16_t>();
    };
    first_row_ = read_row();
    const std::int64_t end_row = read_row();
    // The end row lies one past the last row, so 65536 itself is still accepted.
    if (std::max(first_row_, end_row) > kMaxSheetRows) {
      throw ReadFailure(
          {Message::ReadRowIndexTooLarge, "Row index in XLS file > 65536. Cannot read it."},
          Message::UnexpectedFileFormat);
    }
    first_column_ = body.Read<std::uint16_t>();
    // No 1 is added, because the ends are exclusive: first row 2 and end row 10 make 8 rows.
    sheet_.rows = end_row - first_row_;
    sheet_.columns = body.Read<std::uint16_t>() - first_column_;
  }

  void ReadCells(Record record) {
    constexpr RecordType kCellTypes[] = {kFormulaCell, kSeveralRkCells, kSharedStringCell,
                                         kNumberCell,  kLabelCell,      kRkCell};
    if (std::ranges::count(kCellTypes, record.type) == 0) return;
    format::ByteReader& body = record.body;
    // Signed, so a cell before the corner gets a negative position instead of a huge one.
    const std::int64_t row = body.Read<std::uint16_t>() - first_row_;
    std::int64_t column = body.Read<std::uint16_t>() - first_column_;
    if (record.type == kRkCell || record.type == kSeveralRkCells) {
      // One loop serves both types, since each packed number brings its own format index. A record
      // of several cells closes with its last column, 2 bytes that are too few for another round.
      do {
        body.Skip(kFormatIndexSize);
        sheet_.cells.push_back({row, column++, DecodeRkNumber(body.Read<std::uint32_t>())});
      } while (body.remaining() >= kFormatIndexSize + sizeof(std::uint32_t));
      return;
    }
    body.Skip(kFormatIndexSize);
    if (record.type == kSharedStringCell) {
      const auto index = body.Read<std::uint32_t>();
      // The index comes from the file, so it is checked before strings_ is accessed.
      if (index >= strings_.size()) throw format::DamagedData();
      sheet_.AddText(row, column, strings_[index]);
    } else if (record.type == kLabelCell) {
      const auto length = body.Read<std::uint16_t>();
      // Older workbooks have no flags here, and 0 makes ReadCharacters take 8-bit text.
      const std::uint8_t flags = newest_ ? body.Read<std::uint8_t>() : 0;
      sheet_.AddText(row, column, ReadCharacters(body, length, flags));
    } else if (const auto bits = body.Read<std::uint64_t>(); bits >> 48 != 0xFFFF) {
      // Read as raw bits first, because 16 one bits at the top mark a formula result that is not a
      // number. As a double that pattern would be a NaN.
      sheet_.cells.push_back({row, column, std::bit_cast<double>(bits)});
    } else {  // a formula whose last result was not a number
      // An empty text, so that the cell is still present in the sheet.
      sheet_.AddText(row, column, "");
    }
  }

  format::ByteReader file_;
  bool newest_;  // with row numbers of 32 bits, and flags before each text
  std::vector<std::string> strings_;
  std::int64_t first_row_ = 0;
  std::int64_t first_column_ = 0;
  Sheet sheet_;
};

// Drops whatever precedes the earliest of the three beginnings. One that is not found gives npos,
// the largest value, so the minimum prefers any that is found.
std::string_view FromFirstBeginning(std::string_view bytes) {
  const std::size_t start =
      std::min({bytes.find("\x09\x00\x04\x00"sv), bytes.find("\x09\x04\x06\x00"sv),
                bytes.find(kNewestBeginning)});
  if (start == bytes.npos) throw ReadFailure(Message::ReadDataError);
  return bytes.substr(start);
}

}  // namespace

double DecodeRkNumber(std::uint32_t packed) {
  constexpr std::uint32_t kHundredths = 1;
  constexpr std::uint32_t kInteger = 2;
  // The two lowest bits are flags. An integer is shifted as a signed number to keep its sign:
  // 49383 is 12345 with both flags set and gives 123.45. Otherwise the remaining bits are the
  // upper half of a double: 0x3FF00000 gives 1, and 0x3FF00001 gives 0.01.
  const double value = (packed & kInteger)
                           ? static_cast<std::int32_t>(packed) >> 2
                           : std::bit_cast<double>(std::uint64_t{packed & ~3U} << 32);
  return (packed & kHundredths) ? value / 100 : value;
}

Sheet ReadXlsFile(std::string_view bytes) {
  if (!IsCompoundFile(bytes)) return WorkbookReader(FromFirstBeginning(bytes)).ReadFirstSheet();
  // The reader only views this string, which therefore has to live until the sheet is complete.
  // The sheet owns its texts and does not depend on it.
  std::optional<std::string> stream = ReadCompoundStream(bytes, "Workbook");
  if (!stream) stream = ReadCompoundStream(bytes, "Book");
  if (!stream) throw ReadFailure(Message::ReadDataError);
  return WorkbookReader(*stream).ReadFirstSheet();
}

}  // namespace rorode
