/*
 * Cuts, pads, joins and formats texts. Functions that return a string_view give windows into the
 * caller's text, which must outlive them; those that return a string make a copy. A blank is the
 * space character alone, so tabs stay.
 */
#include "common/text.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "format/format.h"

namespace rorode {

std::string UpperCaseText(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperCase(c);
  return upper;
}

std::string SqueezeBlanks(std::string_view text) {
  std::string squeezed(text);
  std::erase(squeezed, ' ');
  return squeezed;
}

std::string_view TrimRight(std::string_view text) {
  // For a text of blanks the search gives npos, and npos + 1 wraps to 0, which leaves an empty
  // view.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string_view Trim(std::string_view text) {
  // The minimum turns npos into the size; substr would throw for a start beyond the end.
  return TrimRight(text.substr(std::min(text.find_first_not_of(' '), text.size())));
}

std::string LeftJustifyText(std::string_view text, std::size_t width) {
  std::string field(text);
  field.resize(width, ' ');
  return field;
}

std::string RightJustifyText(std::string_view text, std::size_t width) {
  // The cut keeps the left part and also ensures that the subtraction below cannot go under zero.
  text = TrimRight(text).substr(0, width);
  return std::string(width - text.size(), ' ').append(text);
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t end; (end = text.find(separator)) != text.npos; text.remove_prefix(end + 1)) {
    pieces.push_back(text.substr(0, end));
  }
  // The rest after the last separator is a piece even when empty: "a," gives "a" and "".
  pieces.push_back(text);
  return pieces;
}

std::string Join(std::span<const std::string> pieces, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += separator;
    joined += pieces[i];
  }
  return joined;
}

std::string_view Before(std::string_view text, char separator) {
  return text.substr(0, text.find(separator));
}

std::string_view After(std::string_view text, char separator) {
  const std::size_t place = text.find(separator);
  return text.substr(place == text.npos ? text.size() : place + 1);
}

std::string FormatValueText(double value) {
  const double size = std::abs(value);
  // The bound of 2^31 keeps the cast to int in range. A value of 2.0000005 is shown as "2".
  if (size < 0x1p31 && std::abs(value - std::trunc(value)) <= 1e-6) {
    return std::to_string(static_cast<int>(value));
  }
  // The fields are wide enough for any value that reaches them; the blanks are squeezed out.
  const char* layout = size <= 1e-4  ? "(F16.5)"
                       : size <= 1e4 ? "(F16.4)"
                       : size <= 1e8 ? "(F16.2)"
                                     : "(D16.7)";
  return SqueezeBlanks(format::Text(layout, value));
}

std::string FormatNumberField(double value) {
  const char* layout = value > 0.00001 && value < 1.0 ? "(F12.6)" : "(G12.6)";
  return RightJustifyText(SqueezeBlanks(format::Text(layout, value)), 12);
}

bool IsWholeNumber(double value) {
  return value >= 1.0 && value <= 1e8 && std::abs(value - std::round(value)) <= 0.001;
}

DateAndTime FormatDateAndTime() {
  constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_mon counts from 0, so March is 2 and its name starts at 6; tm_year counts from 1900.
  return {format::Text("(A3,' ',I2.2,', ',I4)", kMonths.substr(3 * local.tm_mon, 3), local.tm_mday,
                       1900 + local.tm_year),
          format::Text("(I2.2,':',I2.2,':',I2.2)", local.tm_hour, local.tm_min, local.tm_sec)};
}

}  // namespace rorode
