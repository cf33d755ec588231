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

// The digits that lead the eight bytes at `at`, and their value, read as one word: the bytes are
// made digits all at once, the first that is not one is found by its sign bit, and the digits
// before it are shifted up to the top, where they are combined in pairs, fours and eights.
struct DigitWord {
  std::size_t count = 0;
  std::uint64_t value = 0;
};

inline DigitWord ReadDigitWord(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  // A borrow or a carry runs only from a byte to the one after it, so the first byte that is not a
  // digit is marked truly, whatever follows it.
  const std::uint64_t digits = word - 0x3030303030303030;
  const std::uint64_t others = (digits | (digits + 0x7676767676767676)) & 0x8080808080808080;
  const std::size_t count =
      others == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(others)) / 8;
  if (count == 0) return {};
  std::uint64_t value = digits << (8 * (8 - count));
  value = (value * 10 + (value >> 8)) & 0x00FF00FF00FF00FF;
  value = (value * 100 + (value >> 16)) & 0x0000FFFF0000FFFF;
  value = (value * 10000 + (value >> 32)) & 0xFFFFFFFF;
  return {count, value};
}

// Reads digits with an optional "-" and decimal mark at `at`, and moves `at` past them. Up to 15
// digits and their power of ten are exact doubles, so one division rounds correctly; anything else
// is left to ParseDataNumber. The text must go on to a character that is not a digit before
// `limit`, and may be read up to `limit`.
inline std::optional<double> ScanShortDecimal(const char*& at, const char* limit, char point) {
  static constexpr std::array<double, 16> kPowers = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  static constexpr std::array<std::uint64_t, 9> kScales = {
      1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  static constexpr std::array<double, 2> kSigns = {1.0, -1.0};
  std::uint64_t digits = 0;
  const auto take_digits = [&] {
    const char* const first = at;
    while (limit - at >= 8) {
      const DigitWord word = ReadDigitWord(at);
      digits = digits * kScales[word.count] + word.value;
      at += word.count;
      if (word.count < 8) return static_cast<std::size_t>(at - first);
    }
    for (unsigned digit; (digit = static_cast<unsigned>(*at - '0')) < 10; ++at) {
      digits = 10 * digits + digit;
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
