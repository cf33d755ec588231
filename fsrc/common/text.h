// Small operations on texts. None of them depends on the locale.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rorode {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr char UpperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr bool IsOneOf(char c, std::string_view set) { return set.find(c) != set.npos; }
constexpr bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != text.npos;
}

std::string UpperCaseText(std::string_view text);
std::string SqueezeBlanks(std::string_view text);
std::string_view Trim(std::string_view text);
std::string_view TrimRight(std::string_view text);

// The text in a field of exactly `width` characters; a longer one is cut.
std::string LeftJustifyText(std::string_view text, std::size_t width);
std::string RightJustifyText(std::string_view text, std::size_t width);

// Every piece, the empty ones too: "a,,b" gives three.
std::vector<std::string_view> Split(std::string_view text, char separator);
std::string Join(std::span<const std::string> pieces, std::string_view separator);

// What stands before and after the first `separator`: all of the text, and nothing, if there is
// none.
std::string_view Before(std::string_view text, char separator);
std::string_view After(std::string_view text, char separator);

// A value as it is shown inside a title: "3", ".5000".
std::string FormatValueText(double value);
// A value at the right of a field of 12 characters.
std::string FormatNumberField(double value);

// From 1 to 1e8, and within 0.001 of an integer.
bool IsWholeNumber(double value);

struct DateAndTime {
  std::string date;  // "Mar 07, 2026"
  std::string time;  // "14:05:09"
};
DateAndTime FormatDateAndTime();

}  // namespace rorode
