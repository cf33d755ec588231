// The Data Interchange Format: header items of three lines, then data entries of two.
#include <algorithm>

#include "common/text.h"
#include "data/readers/number_text.h"
#include "data/readers/sheet.h"

namespace rorode {
namespace {

constexpr double kDirective = -1;
constexpr double kNumber = 0;
constexpr double kText = 1;

void Require(bool holds, Message fault = Message::ReadDataError) {
  if (!holds) throw ReadFailure(fault);
}

// Gives the lines of the text one after the other, as views into it, so the text must outlive the
// entries.
class DifLines {
 public:
  struct Entry {
    double type;
    double number;
    std::string_view text;
  };

  explicit DifLines(std::string_view text) : rest_(text) {}

  std::string_view Line() {
    Require(!rest_.empty());
    std::string_view line = rest_.substr(0, rest_.find('\n'));
    // The last line may lack its line end; the minimum then keeps the prefix within the text.
    rest_.remove_prefix(std::min(line.size() + 1, rest_.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return Trim(line);
  }

  // Reads two lines: "0,12.5" gives the type 0 and the number 12.5, and the line after it the
  // text.
  Entry NextEntry() {
    const std::string_view pair = Line();
    const std::size_t comma = pair.find_first_of(", ");
    Require(comma != pair.npos);
    const std::optional<double> type = ParseDataNumber(pair.substr(0, comma));
    const std::optional<double> number = ParseDataNumber(Trim(pair.substr(comma + 1)));
    Require(type && number);
    return {*type, *number, Line()};
  }

  std::int64_t Count(std::string_view topic) {
    Require(Line() == topic);
    const Entry entry = NextEntry();
    // The upper bound keeps the cast within the range of std::int64_t.
    Require(entry.type == 0 && entry.number >= 1 && entry.number <= 1e9);
    return static_cast<std::int64_t>(entry.number);
  }

  void PassDirective() {
    const Entry entry = NextEntry();
    Require(entry.type == kDirective && (entry.text == "BOT" || entry.text == "EOD"));
  }

 private:
  std::string_view rest_;
};

std::string_view WithoutQuotes(std::string_view text) {
  if (text.starts_with('"')) text.remove_prefix(1);
  if (text.ends_with('"')) text.remove_suffix(1);
  return text;
}

}  // namespace

Sheet ReadDifFile(std::string_view text) {
  DifLines lines(text);
  // A wrong beginning is reported as an unexpected format; faults further on are data errors.
  Require(lines.Line() == "TABLE", Message::UnexpectedFileFormat);
  const DifLines::Entry version = lines.NextEntry();
  Require(version.type == 0 && version.number == 1, Message::UnexpectedFileFormat);
  Sheet sheet;
  sheet.columns = lines.Count("VECTORS");
  sheet.rows = lines.Count("TUPLES");
  // The step of the loop also runs after the DATA line, so the two lines that belong to DATA are
  // consumed and the first directive comes next.
  for (bool at_data = false; !at_data; lines.NextEntry()) at_data = lines.Line() == "DATA";

  // One directive stands before the first row and one after each row, so the last call in the loop
  // takes the closing one. Either word is accepted in each place.
  lines.PassDirective();
  for (std::int64_t row = 0; row < sheet.rows; ++row) {
    for (std::int64_t column = 0; column < sheet.columns; ++column) {
      const DifLines::Entry entry = lines.NextEntry();
      Require(entry.type == kNumber || entry.type == kText);
      // A number that is marked as not available is only a placeholder.
      if (entry.type == kText || entry.text == "NA" || entry.text == "ERROR") {
        sheet.AddText(row, column, WithoutQuotes(entry.text));
      } else {
        sheet.cells.push_back({row, column, entry.number});
      }
    }
    lines.PassDirective();
  }
  return sheet;
}

}  // namespace rorode
