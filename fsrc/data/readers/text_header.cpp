/*
 * Reads the names and format lines that precede text records, and settles the delimiter from what
 * the lines contain. The Peek functions hand the line they looked at back with Backspace, so that
 * the record reader meets it again, while the Read functions consume what they use. The dialect
 * found on the first names line governs the other names lines as well.
 */
#include "data/readers/text_header.h"

#include <algorithm>

#include "common/text.h"
#include "data/readers/data_table.h"

namespace rorode {
namespace {

constexpr std::size_t kFormatLineWidth = 125;
constexpr std::size_t kMaxFormatLines = 6;

// Both names and format lines come through here, so a count that runs past the end of the data
// fails with ReadNamesError.
std::string_view NextHeaderLine(LineSource& lines) {
  const std::optional<std::string_view> line = lines.Next();
  if (!line) throw ReadFailure(Message::ReadNamesError);
  return *line;
}

// A file's extension may say commas where it has tabs, or the other way round.
Dialect DialectShownBy(std::string_view line, Dialect expected) {
  // The expected delimiter wins if it occurs at all. Otherwise the first comma or tab decides:
  // "X,Y" in a file expected to have tabs gives commas.
  if (!expected.delimiter || line.find(*expected.delimiter) != line.npos) return expected;
  const std::size_t other = line.find_first_of(",\t");
  return other == line.npos ? expected : Dialect{line[other]};
}

// One semicolon is not taken for a delimiter in general, since a name may hold it. But a CSV
// names line without a comma would be a single column, so there it parts two columns.
bool IsTwoColumnSemicolonLine(std::string_view line, Dialect expected) {
  return expected.delimiter == ',' && std::ranges::count(line, ';') == 1 &&
         line.find_first_of(",\t") == line.npos;
}

// Quotes vanish without ending a name, while blanks, commas, $, ` and bytes outside printable
// ASCII end it. A run of these makes no empty names: 'GDP', CPI gives GDP and CPI.
std::vector<std::string> SplitFreeNames(std::string_view line) {
  std::vector<std::string> names(1);
  for (const char c : line) {
    if (c == '"' || c == '\'') continue;
    if (c > ' ' && c <= '~' && c != ',' && c != '$' && c != '`') {
      names.back() += c;
    } else if (!names.back().empty()) {
      names.emplace_back();
    }
  }
  if (names.back().empty()) names.pop_back();
  return names;
}

// Passes over one blank line at most, and that line stays consumed. A second blank line is
// returned as it is.
std::optional<std::string_view> PeekFilledLine(LineSource& lines) {
  std::optional<std::string_view> line = lines.Next();
  if (line && Trim(*line).empty()) line = lines.Next();
  if (line) lines.Backspace();
  return line;
}

}  // namespace

std::string CutName(std::string_view whole) {
  // Cut first and squeezed afterwards, so blanks count towards the 8 characters: "MY LONG NAME"
  // gives MYLONG.
  return UpperCaseText(SqueezeBlanks(whole.substr(0, kDataNameWidth)));
}

NamesLines ReadNamesLines(LineSource& lines, std::size_t count, Dialect expected) {
  NamesLines header{.dialect = expected};
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view line = NextHeaderLine(lines);
    if (i == 0) {
      header.dialect = DetectSemicolonDelimiters(line) || IsTwoColumnSemicolonLine(line, expected)
                           ? Dialect{';'}
                           : DialectShownBy(line, expected);
    }
    for (std::string& name : header.dialect.delimiter
                                 ? SplitDelimitedLine(line, header.dialect).items
                                 : SplitFreeNames(line)) {
      // Quotes go before the length is measured, or a quoted name of 8 characters would be listed
      // as cut.
      std::erase_if(name, [](char c) { return c == '"' || c == '\''; });
      const std::string_view whole = Trim(name);
      if (whole.size() > kDataNameWidth) header.cut.emplace_back(whole);
      header.names.push_back(CutName(whole));
    }
  }
  return header;
}

bool NamesAreNumbers(const std::vector<std::string>& names) {
  if (names.empty()) return false;
  // The first field may be a label, so it decides only when there is no other.
  const auto later = std::find_if(names.begin() + 1, names.end(),
                                  [](const std::string& name) { return !name.empty(); });
  // Only the first character of one name is judged: 1990Q1 followed by GDP counts as names, an
  // empty field followed by 12.5 as data.
  const std::string& name = later == names.end() ? names.front() : *later;
  return name.find_first_of(".+-0123456789") == 0;
}

std::vector<std::string> PeekItems(LineSource& lines, Dialect dialect) {
  const std::optional<std::string_view> line = PeekFilledLine(lines);
  if (!line || IsEndOfDataLine(*line)) return {};
  return SplitDelimitedLine(*line, dialect).items;
}

Dialect PeekDialect(LineSource& lines, Dialect expected) {
  if (!expected.delimiter) return expected;
  const std::optional<std::string_view> line = PeekFilledLine(lines);
  if (!line) return expected;
  // A line with neither comma nor tab gets the default dialect instead of the expected one.
  return line->find_first_of(",\t") == line->npos ? Dialect{} : DialectShownBy(*line, expected);
}

std::string ReadFormatLines(LineSource& lines, std::size_t count) {
  std::string layout;
  for (std::size_t i = 0; i < count; ++i) {
    // The width applies before blanks are squeezed out. Lines are joined without a separator, so
    // an item may run on to the next line.
    layout += SqueezeBlanks(NextHeaderLine(lines).substr(0, kFormatLineWidth));
  }
  return layout;
}

std::optional<std::string> ReadLeadingFormat(LineSource& lines) {
  const std::optional<std::string_view> first = lines.Next();
  if (!first) return std::nullopt;
  const bool is_format = Trim(*first).starts_with('(');
  // Put back before the decision, so the line is still unread for the caller when there is no
  // format, and for ReadFormatLines when there is one.
  lines.Backspace();
  if (!is_format) return std::nullopt;
  std::string layout;
  for (std::size_t i = 0; i < kMaxFormatLines; ++i) {
    layout += ReadFormatLines(lines, 1);
    // "(2X," leaves one bracket open, and "3(F8.2))" on the next line brings both counts to 2,
    // which ends the format. After six lines without balance it fails.
    if (std::ranges::count(layout, '(') == std::ranges::count(layout, ')')) return layout;
  }
  throw ReadFailure(Message::FormatUnbalanced);
}

}  // namespace rorode
