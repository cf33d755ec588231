/*
 * Tries a number in form after form until one has no closing asterisk, and pads counts by hand
 * because they may outgrow their field.
 */
#include "format/fitted_numbers.h"

#include <algorithm>

#include "format/format.h"

namespace rorode::format {

std::string FormatToFit(double value, int width, int decimals) {
  const auto written = [&](char descriptor, int digits) {
    // The inner call writes the format for the outer one: 'F', 8 and 2 give "(F08.02)".
    return Text(Text("('(',A1,I2.2,'.',I2.2,')')", descriptor, width, digits), value);
  };
  for (; decimals >= 0; --decimals) {
    // 12345.678 in 8 columns with 3 decimals fails as F8.3, which needs 9 columns, and fits as
    // F8.2.
    if (std::string text = written('F', decimals); !text.ends_with('*')) return text;
  }
  constexpr int kExponentRoom = 6;  // The sign, the point and "D+nn".
  return written('D', std::max(width - kExponentRoom, 1));
}

std::string FormatSpacedToFit(double value, int width, int decimals) {
  return ' ' + FormatToFit(value, width - 1, decimals);
}

std::string FormatCount(std::size_t count, std::size_t width) {
  const std::string digits = std::to_string(count);
  // The min keeps the unsigned difference from wrapping when the digits outnumber the width.
  return std::string(width - std::min(width, digits.size()), ' ') + digits;
}

std::string FormatSpacedCount(std::size_t count, std::size_t width) {
  return FormatCount(count, std::max(width, std::to_string(count).size() + 1));
}

bool HasExponent(const std::string& number) { return number.find('D') != std::string::npos; }

}  // namespace rorode::format
