/*
 * Reads numbers and texts out of records by following a LayoutWalk through the format.
 * FieldScanner ties the walk's column to the current record: Advance() passes over skipped columns
 * and record ends and stops at a field, which Number() or Text() must take before the next
 * Advance(). ParseNumber turns the characters of a number field into a double. Each read builds
 * its own scanner, so between reads only the source remembers how far the data were used.
 */
#include "format/input.h"

#include <algorithm>
#include <charconv>

#include "format/format.h"

namespace rorode::format {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Removes a leading sign and says whether it was a minus.
bool TakeSign(std::string_view& text) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  return negative;
}

// "E5", "D-03" or a bare "+5". Far beyond the range of a double, its size no longer matters.
std::optional<int> ParseExponent(std::string_view text) {
  constexpr int kBeyondRange = 100'000;
  // front() needs a character, so the caller must not pass an empty text.
  if (std::string_view("EeDdQq").find(text.front()) != std::string_view::npos) {
    text.remove_prefix(1);
  }
  const bool negative = TakeSign(text);
  if (!std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
  int exponent = 0;
  // Capping after each digit keeps a long row of digits from overflowing the int.
  for (const char digit : text) exponent = std::min(10 * exponent + (digit - '0'), kBeyondRange);
  return negative ? -exponent : exponent;
}

// Blanks before the first character are dropped in either mode. " 1 2 " becomes "1020" when blanks
// are zeros, and "12" otherwise.
std::string WithoutBlanks(std::string_view field, const EditModes& modes) {
  std::string text;
  for (const char c : field) {
    if (c != ' ' && c != '\t') {
      text += c;
    } else if (modes.blanks_zero && !text.empty()) {
      text += '0';
    }
  }
  return text;
}

std::optional<double> ParseNumber(std::string_view field, const Descriptor& descriptor,
                                  const EditModes& modes) {
  const std::string packed = WithoutBlanks(field, modes);
  std::string_view text = packed;
  const bool negative = TakeSign(text);
  // A sign ends the mantissa as a letter does, so "1.5-3" splits into "1.5" and the exponent "-3".
  const std::string_view mantissa = text.substr(0, text.find_first_not_of("0123456789."));
  const std::string_view suffix = text.substr(mantissa.size());
  const bool has_point = mantissa.find('.') != std::string_view::npos;

  int exponent = 0;
  if (descriptor.edit == Edit::kInteger) {
    if (has_point || !suffix.empty()) return std::nullopt;
  } else {
    // The scale factor counts only where no exponent is written. "1234" under F6.2 after 1P gets
    // -1 - 2 = -3 and reads as 1.234.
    const std::optional<int> written = suffix.empty() ? -modes.scale : ParseExponent(suffix);
    // An exponent with nothing before it, such as "E5", is a bad field, while a field with neither
    // part goes on to read as 0.
    if (!written || (mantissa.empty() && !suffix.empty())) return std::nullopt;
    exponent = *written - (has_point ? 0 : descriptor.digits);
  }
  if (mantissa.empty() || mantissa == ".") return 0.0;

  // One conversion of digits and exponent together rounds once.
  std::string number(mantissa);
  if (exponent != 0) number.append("e").append(std::to_string(exponent));
  double value = 0;
  const char* const end = number.data() + number.size();
  const auto [stop, error] = std::from_chars(number.data(), end, value);
  // from_chars leaves value at 0 when the result is out of range, so 1E-400 reads as 0, but 1E400
  // is refused.
  const bool underflow = error == std::errc::result_out_of_range && exponent < 0;
  // The mantissa may hold several points; for "1.2.3" the conversion stops at the second one,
  // short of the end.
  if (stop != end || (error != std::errc() && !underflow)) return std::nullopt;
  // A zero written with a minus sign comes back as plain 0.
  return negative && value != 0 ? -value : value;
}

// The fields of one read, in order.
class FieldScanner {
 public:
  FieldScanner(const Layout& layout, const RecordSource& source)
      : walk_(layout), source_(source), record_(source()) {}

  bool data_ended() const { return !record_; }

  // Goes on to the next field. Null when the data end, or when no values remain to be read.
  const Descriptor* Advance(bool values_remain) {
    while (record_) {
      const Descriptor* descriptor = walk_.Next(values_remain);
      if (!descriptor || descriptor->takes_value()) return descriptor;
      if (descriptor->edit == Edit::kNewRecord) {
        // This also runs after the last value: "(I4/)" uses up two records per read, the second
        // unread.
        record_ = source_();
      } else {
        // What remains here is a literal. Its width is passed over, and the record's characters
        // there are not compared with it.
        walk_.TakeColumns(static_cast<std::size_t>(descriptor->width));
      }
    }
    return nullptr;
  }

  std::string Text(const Descriptor& descriptor) {
    // An A without a width takes all that is left of the record.
    const std::size_t width = descriptor.width == Descriptor::kAbsent
                                  ? Rest().size()
                                  : static_cast<std::size_t>(descriptor.width);
    std::string text(Rest().substr(0, width));
    text.resize(width, ' ');
    walk_.TakeColumns(width);
    return text;
  }

  std::optional<double> Number(const Descriptor& descriptor) {
    if (descriptor.edit == Edit::kText || descriptor.edit == Edit::kLogical ||
        descriptor.width == 0) {
      throw FormatError("The format has a field that cannot read a number");
    }
    const auto width = static_cast<std::size_t>(descriptor.width);
    const std::string_view field = Rest().substr(0, width);
    const std::size_t comma = field.find(',');
    // The comma is used up with its field. In "12,345" under I4 the field is "12", and the next
    // one starts at "345".
    walk_.TakeColumns(comma == std::string_view::npos ? width : comma + 1);
    return ParseNumber(field.substr(0, comma), descriptor, walk_.modes());
  }

 private:
  std::string_view Rest() const {
    // The column may lie beyond a short record, where substr would throw; the min gives an empty
    // rest instead.
    return record_->substr(std::min(walk_.column(), record_->size()));
  }

  LayoutWalk walk_;
  const RecordSource& source_;
  std::optional<std::string_view> record_;
};

}  // namespace

ReadStatus InputFormat::ReadNumbers(const RecordSource& source, std::span<double> numbers) const {
  FieldScanner scanner(layout_, source);
  if (scanner.data_ended()) return ReadStatus::kEndOfData;
  while (const Descriptor* descriptor = scanner.Advance(!numbers.empty())) {
    const std::optional<double> number = scanner.Number(*descriptor);
    if (!number) return ReadStatus::kBadField;
    // Numbers are stored as they are read, so after a bad field or the end of the data the earlier
    // ones are already in place and the others untouched.
    numbers.front() = *number;
    numbers = numbers.subspan(1);
  }
  // A closing "/" that finds no record to skip costs no values.
  return numbers.empty() ? ReadStatus::kComplete : ReadStatus::kEndOfData;
}

InputFormat::Fields InputFormat::ReadFields(const RecordSource& source, std::size_t count) const {
  FieldScanner scanner(layout_, source);
  if (scanner.data_ended()) return {ReadStatus::kEndOfData, {}};
  std::vector<Field> values;
  while (const Descriptor* descriptor = scanner.Advance(values.size() < count)) {
    if (descriptor->edit == Edit::kText) {
      values.emplace_back(scanner.Text(*descriptor));
    } else if (const std::optional<double> number = scanner.Number(*descriptor)) {
      values.emplace_back(*number);
    } else {
      return {ReadStatus::kBadField, std::move(values)};
    }
  }
  // Settled before the values are moved into the result.
  const bool complete = values.size() == count;
  return {complete ? ReadStatus::kComplete : ReadStatus::kEndOfData, std::move(values)};
}

}  // namespace rorode::format
