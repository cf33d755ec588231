/*
 * Collects the cells of a sheet as a loose list and turns them into a table with a row for each
 * record. The extents `rows` and `columns` stand apart from the list, so a cell may lie outside
 * them; such cells can be looked up, and are passed over when names and values are taken.
 * Transposing must come before the names are taken, since these are read from row 0, which then
 * goes.
 */
#include "data/readers/sheet.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/text.h"

namespace rorode {
namespace {

constexpr std::size_t kTextKept = 20;

std::string NameFrom(std::string text) {
  std::erase_if(text, [](unsigned char c) { return c != '_' && (c > 127 || !std::isalnum(c)); });
  return UpperCaseText(text.substr(0, kDataNameWidth));
}

// Spreadsheets mark errors and empty results with numbers of absurd size.
bool IsOrdinaryNumber(double value) {
  // Zero needs its own test, as it fails the lower bound; NaN and infinities fail both.
  return value == 0 || (std::abs(value) > 1e-100 && std::abs(value) <= 1e100);
}

}  // namespace

void Sheet::AddText(std::int64_t row, std::int64_t column, std::string_view text) {
  // Without a NUL `find` gives `npos`, so the minimum leaves the 20 characters.
  cells.push_back({row, column, std::string(text.substr(0, std::min(text.find('\0'), kTextKept)))});
}

void Sheet::Transpose() {
  std::swap(rows, columns);
  for (Cell& cell : cells) std::swap(cell.row, cell.column);
}

std::vector<std::string> Sheet::TakeNames() {
  std::vector<std::string> names(static_cast<std::size_t>(columns));
  for (const Cell& cell : cells) {
    if (cell.row != 0 || !Holds(cell)) continue;
    const std::string* const text = std::get_if<std::string>(&cell.content);
    // Thrown before the sheet is changed.
    if (!text) throw ReadFailure(Message::NumberWhereNameExpected);
    names[static_cast<std::size_t>(cell.column)] = NameFrom(*text);
  }
  std::erase_if(cells, [](const Cell& cell) { return cell.row == 0; });
  // The old row 1 becomes row 0, in step with `rows`.
  for (Cell& cell : cells) --cell.row;
  --rows;
  return names;
}

bool Sheet::Holds(const Cell& cell) const {
  return cell.row >= 0 && cell.row < rows && cell.column >= 0 && cell.column < columns;
}

const Sheet::Cell* Sheet::FindStrayCell() const {
  const auto stray = std::ranges::find_if_not(cells, [&](const Cell& cell) { return Holds(cell); });
  return stray == cells.end() ? nullptr : &*stray;
}

DataTable Sheet::ToTable(const TextRules& rules) const {
  DataTable table{.columns = std::vector<ReadColumn>(static_cast<std::size_t>(columns))};
  // Places that no cell fills stay missing.
  table.Resize(static_cast<std::size_t>(rows), rules.missing);
  for (const Cell& cell : cells) {
    if (!Holds(cell)) continue;
    const auto row = static_cast<std::size_t>(cell.row);
    const auto column = static_cast<std::size_t>(cell.column);
    if (const double* const number = std::get_if<double>(&cell.content)) {
      if (IsOrdinaryNumber(*number)) table.columns[column][row] = *number;
      continue;
    }
    const std::string& cell_text = std::get<std::string>(cell.content);
    // `substr` throws for a start past the end: a prefix of 8 on a text of 5 starts at 5 and gives
    // an empty text.
    const std::string text = cell_text.substr(std::min(text_prefix, cell_text.size()));
    if (column == rules.label_field) {
      table.SetLabel(row, text);
    } else if (const auto value = rules.Recode(column, text)) {
      table.columns[column][row] = *value;
    } else {
      ++table.missing_converted;
    }
  }
  return table;
}

}  // namespace rorode
