/*
 * Decodes the header once, in the constructor, and turns the records into a table when ToTable is
 * called. The constructor reads strictly in file order: byte order, counts, types, names, then the
 * descriptors that stand before the records. ToTable relies on the types, row count and byte order
 * found there. The records stay a view, so the bytes given to the constructor must outlive the
 * object.
 */
#include "data/readers/stata_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "common/text.h"
#include "format/bytes.h"

namespace rorode {
namespace {

constexpr std::uint8_t kFormat113 = 113;
constexpr std::uint8_t kFormat114 = 114;
constexpr std::uint8_t kHighByteFirst = 1;
constexpr std::size_t kLabelAndTimeStampSize = 81 + 18;
constexpr std::size_t kNameSize = 33;
constexpr std::size_t kVariableLabelSize = 81;
// ToTable fills the whole table with this and overwrites only the columns of numbers, so it
// remains in the columns of strings.
constexpr double kValueOfString = -999;

// The types up to kLongestString are strings of that many bytes.
enum Type : std::uint8_t { kLongestString = 244, kByte = 251, kInt, kLong, kFloat, kDouble };

// Types 251 to 255 index the widths 1, 2, 4, 4 and 8, and a byte cannot go beyond 255. Type 0 and
// types 245 to 250 are refused here, so later code meets only strings and the five kinds of
// number.
std::size_t WidthOf(std::uint8_t type) {
  constexpr std::array<std::size_t, 5> kNumberWidths = {1, 2, 4, 4, 8};
  if (type >= kByte) return kNumberWidths[type - kByte];
  if (type >= 1 && type <= kLongestString) return type;
  throw ReadFailure(Message::ReadDataError,
                    "Unknown data type in Stata data file. Check creation ");
}

// A value stored high byte first is turned round byte by byte: 01 02 is read as 0x0201 and becomes
// 0x0102. Floating values are asked for as unsigned integers of their size, so that swapped bytes
// are never held as a float or double.
template <class T>
T ReadNumber(format::ByteReader& file, bool big_endian) {
  auto bytes = std::bit_cast<std::array<char, sizeof(T)>>(file.Read<T>());
  if (big_endian) std::ranges::reverse(bytes);
  return std::bit_cast<T>(bytes);
}

// The values beyond these ranges are the codes of missing values.
std::optional<double> ReadValue(format::ByteReader& file, std::uint8_t type, bool big_endian) {
  // Both ends belong to the range: a byte of 100 is a value and 101 is missing. A NaN fails both
  // comparisons and so is missing too.
  const auto within = [](double value, double low, double high) {
    return value >= low && value <= high ? std::optional(value) : std::nullopt;
  };
  constexpr double kLargestFloat = std::bit_cast<float>(0x7EFFF023);
  switch (type) {
    case kByte:
      return within(file.Read<std::int8_t>(), -127, 100);
    case kInt:
      return within(ReadNumber<std::int16_t>(file, big_endian), -32767, 32740);
    case kLong:
      return within(ReadNumber<std::int32_t>(file, big_endian), -2147483647, 2147483620);
    case kFloat:
      return within(std::bit_cast<float>(ReadNumber<std::uint32_t>(file, big_endian)),
                    -kLargestFloat, kLargestFloat);
    // Only kDouble gets here, as ToTable keeps strings away and WidthOf has refused the unknown
    // types.
    default:
      return within(std::bit_cast<double>(ReadNumber<std::uint64_t>(file, big_endian)), -1.798e300,
                    8.988e300);
  }
}

// Sort order, display formats, value-label names, variable labels and expansion fields.
void SkipDescriptors(format::ByteReader& file, std::size_t variables, std::size_t format_size,
                     bool big_endian) {
  // The sort order has one entry of two bytes more than there are variables. With 3 variables and
  // formats of 12 bytes this skips 8 + 3 * 126 = 386 bytes.
  file.Skip(2 * (variables + 1) + variables * (format_size + kNameSize + kVariableLabelSize));
  // Only a field with both type 0 and length 0 ends the list; with one of them zero it is skipped
  // like the others.
  for (bool last = false; !last;) {
    const auto type = file.Read<std::uint8_t>();
    const auto length = ReadNumber<std::uint32_t>(file, big_endian);
    file.Skip(length);
    last = type == 0 && length == 0;
  }
}

// The records close the file, unless tables of value labels follow them.
std::string_view FindRecordsOfFormat113(format::ByteReader file, std::size_t variables,
                                        std::size_t size, bool big_endian) {
  // The reader is a copy, so the caller's position does not move. The records are first assumed to
  // stand right here, and the walk over the label tables tests that.
  SkipDescriptors(file, variables, 12, big_endian);
  const std::string_view rest = file.Bytes(file.remaining());
  format::ByteReader labels(rest);
  labels.Skip(size);
  while (labels.remaining() >= sizeof(std::uint32_t)) {
    // The bytes that follow the length itself: a length of 20 means 20 + 33 + 3 = 56 more.
    const std::size_t table_size = ReadNumber<std::uint32_t>(labels, big_endian) + kNameSize + 3;
    if (table_size > labels.remaining()) break;
    // The tables end exactly where the file ends, which confirms that the records come first.
    if (table_size == labels.remaining()) return rest.substr(0, size);
    labels.Skip(table_size);
  }
  // The chain did not fit, so the last bytes are taken. Without any tables this is the same place.
  // The subtraction relies on the skip of size bytes above having succeeded.
  return rest.substr(rest.size() - size);
}

}  // namespace

StataFile::StataFile(std::string_view bytes, std::size_t defined) {
  format::ByteReader file(bytes);
  const auto release = file.Read<std::uint8_t>();
  if (release != kFormat113 && release != kFormat114) {
    throw ReadFailure(Message::ReadDataError,
                      "Indicated DTA file is not a Stata 114 format data file");
  }
  // Must be known before the first number of several bytes is read. Any mark but 1 means low byte
  // first.
  big_endian_ = file.Read<std::uint8_t>() == kHighByteFirst;
  file.Skip(2);
  const std::size_t variables = ReadNumber<std::uint16_t>(file, big_endian_);
  rows_ = ReadNumber<std::uint32_t>(file, big_endian_);
  if (defined + variables > kMaxVariables) {
    throw ReadFailure(Message::ReadDataError, "There are too many variables in this DTA file.");
  }
  file.Skip(kLabelAndTimeStampSize);

  types_ = file.ReadArray<std::uint8_t>(variables);
  std::size_t size = 0;
  for (const std::uint8_t type : types_) {
    // The sum over all variables is the size of all records: 10 rows of an int and a string of 8
    // bytes make 20 + 80 = 100.
    size += rows_ * WidthOf(type);
    const std::string_view name = file.Bytes(kNameSize);
    names_.push_back(UpperCaseText(name.substr(0, std::min(name.find('\0'), kDataNameWidth))));
  }
  if (release == kFormat113) {
    records_ = FindRecordsOfFormat113(file, variables, size, big_endian_);
  } else {
    SkipDescriptors(file, variables, 49, big_endian_);
    records_ = file.Bytes(size);
  }
}

DataTable StataFile::ToTable(const TextRules& rules) const {
  DataTable table{.columns = std::vector<ReadColumn>(types_.size())};
  table.Resize(rows_, kValueOfString);
  format::ByteReader file(records_);
  // The records hold rows_ rows exactly, so their end stops the loop. Without variables they are
  // empty, and no row is read whatever the header counts.
  for (std::size_t row = 0; !file.at_end(); ++row) {
    for (std::size_t j = 0; j < types_.size(); ++j) {
      if (types_[j] <= kLongestString) {
        // The bytes are taken even when the column is not the label, or the next column would be
        // read from the wrong place.
        const std::string_view text = file.Bytes(types_[j]);
        if (j == rules.label_field) table.SetLabel(row, text);
      } else {
        table.columns[j][row] = ReadValue(file, types_[j], big_endian_).value_or(rules.missing);
      }
      table.missing_converted += table.columns[j][row] == rules.missing;
    }
  }
  return table;
}

}  // namespace rorode
