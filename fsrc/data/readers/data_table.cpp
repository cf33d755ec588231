/*
 * Changes a DataTable in place while a reader fills it or afterwards, and looks up the number that
 * stands for a text.
 */
#include "data/readers/data_table.h"

#include <algorithm>

#include "common/text.h"

namespace rorode {

void DataTable::SetLabel(std::size_t row, std::string_view text) {
  if (row >= kMaxLabelledRows) return;
  if (row >= labels.size()) labels.resize(row + 1);
  labels[row] = Trim(text.substr(0, text.find('\0')).substr(0, kRowLabelWidth));
}

void DataTable::Resize(std::size_t row_count, double fill) {
  rows = row_count;
  // Rows added here hold `fill`, which no reader has tested, so the count may shrink but not grow.
  moderate_rows = std::min(moderate_rows, rows);
  for (ReadColumn& column : columns) column.resize(rows, fill);
  if (labels.size() > rows) labels.resize(rows);
}

void DataTable::Transpose() {
  std::vector<ReadColumn> turned(rows, ReadColumn(columns.size(), 0.0));
  for (std::size_t j = 0; j < columns.size(); ++j) {
    for (std::size_t i = 0; i < rows; ++i) turned[i][j] = columns[j][i];
  }
  rows = columns.size();
  columns = std::move(turned);
  // The rows are now the former columns, for which the earlier count says nothing.
  moderate_rows = 0;
}

std::optional<double> TextRules::Recode(std::size_t column, std::string_view text) const {
  for (const Recoding& recoding : recodings) {
    if (recoding.column != column) continue;
    // Has the form of Pair::text, so that "new york" finds NEWYORK.
    const std::string key = UpperCaseText(SqueezeBlanks(text)).substr(0, kRowLabelWidth);
    for (const Recoding::Pair& pair : recoding.pairs) {
      if (pair.text == key) return pair.value;
    }
  }
  return std::nullopt;
}

}  // namespace rorode
