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
  }
  if (!value) return std::nullopt;
  return negative ? -*value : *value;
}

}  // namespace rorode
