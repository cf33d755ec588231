/*
 * Cuts a line into trimmed items, in one pass over its characters, by the rule that the dialect
 * asks for. SplitDelimitedLine chooses SplitAtDelimiter when there is a delimiter and
 * SplitFreeFormat when there is none. Only the first reports, in open_quote, that a quoted field
 * runs on into the next line.
 */
#include "data/readers/delimited_line.h"

#include <algorithm>

#include "common/text.h"

namespace rorode {
namespace {

LineItems SplitAtDelimiter(std::string_view line, Dialect dialect) {
  LineItems split;
  std::string field;
  bool is_quoted_field = false;  // a quote in the middle of a bare field is an ordinary character
  for (const char c : line) {
    // A field that began with a quote stays quoted up to its delimiter, so "a""b" loses all four
    // quotes and becomes ab, while 5" keeps its own.
    if (c == '"' && (is_quoted_field || Trim(field).empty())) {
      is_quoted_field = true;
      split.open_quote = !split.open_quote;
    } else if (c == dialect.delimiter && !split.open_quote) {
      split.items.emplace_back(Trim(field));
      field.clear();
      is_quoted_field = false;
    } else if (c != ',' || !split.open_quote || dialect.point() == ',') {
      field += c == '\t' ? ' ' : c;
    }
  }
  split.items.emplace_back(Trim(field));
  return split;
}

LineItems SplitFreeFormat(std::string_view line) {
  LineItems split;
  std::optional<std::string> item;
  bool field_is_empty = true;  // since the last comma or tab
  bool has_commas = false;
  bool in_quotes = false;
  const auto close_item = [&] {
    if (!item) return;
    split.items.emplace_back(Trim(*item));
    item.reset();
    field_is_empty = false;
  };
  const auto close_field = [&] {
    close_item();
    // Blanks before a comma have closed the item already, so "1 ,,2" gives 1, an empty item and 2.
    if (field_is_empty) split.items.emplace_back();
    field_is_empty = true;
  };
  for (const char c : line) {
    if (c == '$' && !in_quotes) break;
    if (c == ' ' && !in_quotes) {
      close_item();
    } else if (c == ',' || c == '\t') {
      if (in_quotes) continue;
      close_field();
      has_commas = true;
    } else {
      if (!item) item.emplace();
      if (c == '"') {
        in_quotes = !in_quotes;
      } else {
        *item += c;
      }
    }
  }
  close_item();
  if (has_commas) close_field();
  split.blanks_only = !has_commas && split.items.size() > 1;
  return split;
}

}  // namespace

LineItems SplitDelimitedLine(std::string_view line, Dialect dialect) {
  return dialect.delimiter ? SplitAtDelimiter(line, dialect) : SplitFreeFormat(line);
}

bool LineItems::HoldsMoreThan(std::size_t count) const {
  // Tested first, since begin() + count beyond the end would be undefined.
  return count < items.size() &&
         std::any_of(items.begin() + static_cast<std::ptrdiff_t>(count), items.end(),
                     [](const std::string& item) { return !item.empty(); });
}

bool DetectSemicolonDelimiters(std::string_view names) {
  return std::ranges::count(names, ';') > 1;
}

bool IsEndOfDataLine(std::string_view line) {
  constexpr std::size_t kColumnsTested = 80;
  line = Trim(line.substr(0, kColumnsTested));
  // A line with another first letter is turned down without making a copy.
  if (!line.starts_with('E') && !line.starts_with('e')) return false;
  return UpperCaseText(SqueezeBlanks(line)) == "ENDDATA";
}

}  // namespace rorode
