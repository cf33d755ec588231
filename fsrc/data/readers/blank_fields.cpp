/*
 * Turns a fixed-column layout such as (F5.2,2X,F3) into a table of field positions and reads
 * records by it. FieldParser consumes the layout from the left, tracking the column in the current
 * line, and throws ReadFailure when the syntax or a size limit is broken. ReadBlankFieldRecords
 * then cuts each line at the stored positions and goes through the table's lines again when a
 * record needs more values than the layout has fields.
 */
#include "data/readers/blank_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/text.h"
#include "data/readers/number_text.h"

namespace rorode {
namespace {

constexpr std::size_t kMaxFields = 200;
constexpr std::size_t kMaxFieldWidth = 20;
constexpr std::size_t kMaxLineWidth = 500;
constexpr std::size_t kMaxLinesPerObservation = 10;

void RequireSyntax(bool holds) {
  if (!holds) throw ReadFailure(Message::ReadFormatSyntax);
}

class FieldParser {
 public:
  explicit FieldParser(std::string_view layout) : rest_(layout) {}

  BlankFieldTable Parse() {
    // Slashes at either end count lines to skip around each record, not lines with fields:
    // (/F5.2//) skips one before and two after.
    RequireSyntax(Take('(') && rest_.ends_with(')'));
    rest_.remove_suffix(1);
    while (Take('/')) ++table_.lines_before;
    for (; rest_.ends_with('/'); rest_.remove_suffix(1)) ++table_.lines_after;
    StartLine();
    ParseItem();
    while (!rest_.empty()) {
      const bool comma = Take(',');
      // A slash needs no comma beside it, so F2/F3 and F2,/F3 mean the same. In F2//F3 the middle
      // line gets no fields, and reading passes over it.
      RequireSyntax(comma || rest_.starts_with('/'));
      while (Take('/')) StartLine();
      if (!comma || rest_.starts_with(',')) Take(',');
      ParseItem();
    }
    // A layout of skips alone would make the reader use up the data without ever filling a value.
    RequireSyntax(fields_ > 0);
    return table_;
  }

 private:
  bool Take(char c) {
    if (!rest_.starts_with(c)) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // Without digits, or when the number overflows, nothing is consumed and the caller chooses the
  // default.
  std::optional<std::size_t> TakeCount() {
    std::size_t count = 0;
    const auto [stop, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), count);
    if (error != std::errc()) return std::nullopt;
    rest_.remove_prefix(static_cast<std::size_t>(stop - rest_.data()));
    return count;
  }

  void StartLine() {
    RequireSyntax(table_.lines.size() < kMaxLinesPerObservation);
    table_.lines.emplace_back();
    column_ = 0;
  }

  void Advance(std::size_t width) {
    // Since column_ never exceeds the limit, the subtraction cannot wrap, whereas adding a huge
    // width could. At column 490 a width of 10 fits and 11 does not.
    if (width > kMaxLineWidth - column_) throw ReadFailure(Message::ReadLineTooLong);
    column_ += width;
  }

  // An item is a single field or a repeated group, told apart by whether a parenthesis comes
  // before the next comma or slash. A group needs an explicit count and may hold neither a slash
  // nor another group.
  void ParseItem() {
    const std::size_t mark = rest_.find_first_of("(,/");
    if (mark == rest_.npos || rest_[mark] != '(') return ParseField();
    const std::size_t repeats = TakeCount().value_or(0);
    if (repeats == 0 || !Take('(')) throw ReadFailure(Message::FormatBadRepetition);
    const std::size_t close = rest_.find_first_of("()/");
    RequireSyntax(close != rest_.npos);
    if (rest_[close] == '/') throw ReadFailure(Message::FormatSlashInParentheses);
    if (rest_[close] == '(') throw ReadFailure(Message::FormatNestedTooDeep);
    const std::string_view group = rest_;
    for (std::size_t i = 0; i < repeats; ++i) {  // every pass advances, so the line's width ends it
      // Each pass parses the same text again from a later column, so 2(F3,X) puts its fields at
      // columns 0 and 4.
      rest_ = group;
      do ParseField();
      while (Take(','));
      RequireSyntax(Take(')'));
    }
  }

  void ParseField() {
    const std::size_t count = TakeCount().value_or(1);
    RequireSyntax(count > 0);
    if (Take('X')) return Advance(count);
    RequireSyntax(Take('F'));
    const std::size_t width = TakeCount().value_or(0);
    RequireSyntax(width > 0 && width <= kMaxFieldWidth);
    const std::size_t decimals = Take('.') ? TakeCount().value_or(0) : 0;
    RequireSyntax(decimals <= kMaxFieldWidth);
    // The count repeats the field side by side: 2F5.2 gives starts 0 and 5, each 5 wide with 2
    // decimals.
    for (std::size_t i = 0; i < count; ++i) {
      table_.lines.back().push_back({column_, width, decimals});
      Advance(width);
      RequireSyntax(++fields_ <= kMaxFields);
    }
  }

  std::string_view rest_;
  BlankFieldTable table_;
  std::size_t column_ = 0;
  std::size_t fields_ = 0;
};

// Trailing blanks count as zeros.
std::optional<double> FieldValue(std::string_view line, BlankFieldTable::Field field) {
  // The start is clamped because substr throws beyond the end; a field past the end of a short
  // line is thus empty and missing.
  std::string text(line.substr(std::min(field.start, line.size()), field.width));
  if (Trim(text).empty() || Trim(text) == ".") return std::nullopt;
  text.erase(text.find_last_not_of(' ') + 1);
  // In F5.2 a line holding just 12 becomes 12000 and gives 120.
  text.resize(field.width, '0');
  const std::optional<double> value = ParseDataNumber(SqueezeBlanks(text));
  // A written decimal point overrules the layout's decimals, so 1.5 stays 1.5.
  if (!value || text.find('.') != text.npos) return value;
  return *value / std::pow(10.0, static_cast<double>(field.decimals));
}

}  // namespace

BlankFieldTable ParseBlankFields(std::string_view layout) { return FieldParser(layout).Parse(); }

DataTable ReadBlankFieldRecords(LineSource& lines, const BlankFieldTable& fields,
                                const RecordRequest& request) {
  DataTable table;
  CollectRecords(table, request, [&](std::span<double> values) {
    for (std::size_t i = 0; i < fields.lines_before; ++i) lines.Next();
    std::size_t filled = 0;
    for (std::size_t k = 0; filled < values.size(); k = (k + 1) % fields.lines.size()) {
      const std::optional<std::string_view> line = lines.Next();
      if (!line || IsEndOfDataLine(*line)) return false;
      for (const BlankFieldTable::Field& field : fields.lines[k]) {
        // A record may end in mid-line; with two fields a line, five values take three lines and
        // the last field is ignored.
        if (filled == values.size()) break;
        const std::optional<double> value = FieldValue(*line, field);
        values[filled++] = value.value_or(request.rules.missing);
        table.missing_converted += !value;
      }
    }
    for (std::size_t i = 0; i < fields.lines_after; ++i) lines.Next();
    return true;
  });
  return table;
}

}  // namespace rorode
