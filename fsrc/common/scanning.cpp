/*
 * Cuts command text into its parts and turns the parts into numbers. The splitters and option
 * finders return views into the text they are given, which must outlive them. Both splitters step
 * over quoted paths by way of FindPathEnd, so that a separator in a path does not cut it. The
 * number parsers return nothing for text they cannot take whole.
 */
#include "common/scanning.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/text.h"

namespace rorode {

std::vector<std::string_view> SplitSpecifications(std::string_view text) {
  std::vector<std::string_view> specifications;
  size_t start = 0;
  // Running one past the end closes the last specification as a ";" would. Empty ones are dropped:
  // "A=1;;B" gives two.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ';') {
      if (text[i] == '"') i = FindPathEnd(text, i).value_or(i);
      continue;
    }
    if (i > start) specifications.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return specifications;
}

std::vector<std::string_view> SplitOutsideBrackets(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') i = FindPathEnd(text, i).value_or(i);
    if (IsOneOf(text[i], "([{")) ++depth;
    // A stray closing bracket is ignored, so that depth does not go below 0 and hide later
    // separators.
    if (IsOneOf(text[i], ")]}") && depth > 0) --depth;
    if (text[i] == separator && depth == 0) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // Empty pieces are kept here, so there is always at least one: "a,(b,c)," gives "a", "(b,c)" and
  // "".
  pieces.push_back(text.substr(start));
  return pieces;
}

std::optional<size_t> FindClosingBracket(std::string_view text, size_t open) {
  if (open >= text.size()) return std::nullopt;
  const char opening = text[open];
  const char closing = opening == '(' ? ')' : opening == '[' ? ']' : '}';
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    // Only brackets of the kind at open are counted; the others pass as plain text.
    if (text[i] == opening) ++depth;
    if (text[i] == closing && --depth == 0) return i;
  }
  return std::nullopt;
}

std::optional<std::string_view> FindOptionKeyword(std::string_view text, std::string_view keyword) {
  for (const std::string_view specification : SplitSpecifications(text)) {
    // A prefix is enough, so the keyword "T" would also find "Table=x". The first match wins.
    if (specification.starts_with(keyword)) return specification;
  }
  return std::nullopt;
}

std::optional<std::string_view> FindOptionValue(std::string_view text, std::string_view keyword) {
  const std::optional<std::string_view> specification = FindOptionKeyword(text, keyword);
  return specification ? std::optional(After(*specification, '=')) : std::nullopt;
}

std::optional<size_t> FindPathEnd(std::string_view text, size_t quote) {
  const std::string_view before = TrimRight(text.substr(0, quote));
  // A quote opens a path only after "=", "(" or ",", blanks aside. Any other quote is an ordinary
  // character to the splitters.
  if (text[quote] != '"' || before.empty() || !IsOneOf(before.back(), "=(,")) return std::nullopt;
  const size_t end = text.find('"', quote + 1);
  return end == text.npos ? std::nullopt : std::optional(end);
}

std::string Unquote(std::string_view value) {
  std::string path(Trim(value));
  std::erase(path, '"');
  return path;
}

std::optional<int> ParseDigitString(std::string_view text) {
  // Nine digits reach 999999999 at most, which fits an int, so the conversion cannot overflow.
  if (text.empty() || text.size() > 9 || !std::ranges::all_of(text, IsDigit)) return std::nullopt;
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::optional<double> ParseNumber(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  // Also turns away "inf" and "nan", which from_chars would accept.
  if (text.empty() || !(IsDigit(text[0]) || text[0] == '.')) return std::nullopt;

  std::string literal(text);
  // The letter D is allowed for an exponent as well, but from_chars knows only e: "1.5D+03" is
  // read as 1.5e+03. The exponent is parsed by itself first, so that a missing one, as in "1E", or
  // one beyond 300 is refused.
  if (const size_t letter = literal.find_first_of("DdEe"); letter != literal.npos) {
    literal[letter] = 'e';
    const std::optional<double> exponent = ParseNumber(text.substr(letter + 1, 8));
    if (!exponent || std::abs(*exponent) > 300) return std::nullopt;
  }
  double value = 0.0;
  const char* const end = literal.data() + literal.size();
  const auto [stop, error] = std::from_chars(literal.data(), end, value);
  // The whole text must be used: "1e2.5" passes the exponent test but stops at the point, and is
  // refused.
  if (error != std::errc() || stop != end) return std::nullopt;
  return negative ? -value : value;
}

std::optional<int> RoundToInteger(double value) {
  // Written as a negated test so that NaN, which fails every comparison, is refused too. Halves
  // round away from zero: 2.5 gives 3 and -2.5 gives -3.
  if (!(std::abs(value) <= std::numeric_limits<int>::max())) return std::nullopt;
  return static_cast<int>(std::round(value));
}

}  // namespace rorode
