#include "data/readers/number_text.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace rorode {
namespace {

std::optional<double> ParseUnsigned(std::string_view text) {
  // The test of the first character keeps out "inf", "nan" and a second sign.
  if (text.empty() || (text[0] != '.' && (text[0] < '0' || text[0] > '9'))) return std::nullopt;
  double value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// A Fortran exponent of three digits takes the place of its letter: 0.123456-309 is 0.123456D-309.
std::optional<double> ParseWithoutExponentLetter(std::string_view text) {
  constexpr std::size_t kDigits = 3;
  if (text.size() < kDigits + 3) return std::nullopt;
  const std::size_t sign = text.size() - kDigits - 1;
  const std::string_view mantissa = text.substr(0, sign), exponent = text.substr(sign + 1);
  const bool fortran_form = (text[sign] == '-' || text[sign] == '+') &&
                            mantissa.find('.') != std::string_view::npos &&
                            mantissa.find_first_not_of("0123456789.") == std::string_view::npos &&
                            exponent.find_first_not_of("0123456789") == std::string_view::npos;
  if (!fortran_form) return std::nullopt;
  return ParseUnsigned(std::string(mantissa) + 'e' + std::string(text.substr(sign)));
}

}  // namespace

std::optional<double> ParseDataNumber(std::string_view text, char point) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  std::optional<double> value = ParseUnsigned(text);
  // Only a text that begins as a number can become one.
  const bool may_be_number =
      !text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '.' || text[0] == point);
  if (!value && may_be_number) {
    std::string plain(text);
    std::ranges::replace(plain, point, '.');
    std::ranges::replace_if(
        plain, [](char c) { return c == 'D' || c == 'd'; }, 'e');
    value = ParseUnsigned(plain);
    if (!value) value = ParseWithoutExponentLetter(plain);
  }
  if (!value) return std::nullopt;
  return negative ? -*value : *value;
}

}  // namespace rorode
