// Numeric literals in data files.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace rorode {

// The value of a text that is a literal such as -1.5, 2e-3 or 1.D4 and nothing else, correctly
// rounded. `point` is the decimal mark; "." is always one.
std::optional<double> ParseDataNumber(std::string_view text, char point = '.');

// Reads digits with an optional "-" and decimal mark at `at`, and moves `at` past them. Up to 15
// digits and their power of ten are exact doubles, so one division rounds correctly; anything else
// is left to ParseDataNumber. The text must go on to a character that is not a digit.
//
// Reading two digits a round keeps where the next field begins on branches that the processor
// predicts, so that it works on several fields at once. Other ways measured slower on files of
// numbers: eight digits at once with a multiply, whose count the next field waits for; and the
// field ends of sixteen bytes found at once with vector compares, each field then read by this loop
// or in a vector of its own, which take more instructions a value.
inline std::optional<double> ScanShortDecimal(const char*& at, char point) {
  static constexpr std::array<double, 16> kPowers = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  static constexpr std::array<double, 2> kSigns = {1.0, -1.0};
  std::uint64_t digits = 0;
  const auto take_digits = [&] {
    const char* const first = at;
    // Two digits a round, each widened as it is loaded, with no sign to extend. A digit has a byte
    // after it.
    const auto digit_at = [&](std::size_t offset) {
      return static_cast<unsigned char>(at[offset]) - std::uint64_t{'0'};
    };
    for (std::uint64_t digit; (digit = digit_at(0)) < 10;) {
      const std::uint64_t next = digit_at(1);
      if (next >= 10) {
        digits = 10 * digits + digit;
        ++at;
        break;
      }
      digits = 100 * digits + 10 * digit + next;
      at += 2;
    }
    return static_cast<std::size_t>(at - first);
  };
  const bool negative = *at == '-';
  at += negative;
  const std::size_t whole = take_digits();
  std::size_t decimals = 0;
  if (*at == point) {
    ++at;
    decimals = take_digits();
  }
  if (whole + decimals == 0 || whole + decimals >= kPowers.size()) return std::nullopt;
  // A whole number takes no division, which would leave it as it is.
  const double magnitude = static_cast<double>(static_cast<std::int64_t>(digits));
  return kSigns[negative] * (decimals == 0 ? magnitude : magnitude / kPowers[decimals]);
}

}  // namespace rorode
