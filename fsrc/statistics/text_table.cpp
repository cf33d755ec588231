/*
 * Formats figures as text, lays them out in a table that adapts to its contents, and stores
 * results for later commands. Rows are collected first and measured only in Print, since widths
 * depend on all of them. A figure that is not finite appears as a dash in print and as the missing
 * code in storage.
 */
#include "statistics/text_table.h"

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/names.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/scalar_table.h"
#include "common/text.h"
#include "format/fitted_numbers.h"

namespace rorode {
namespace {

constexpr int kFigureWidth = 11;
constexpr size_t kLineWidth = 80;
constexpr size_t kColumnGap = 2;

double OrMissing(Engine& engine, double figure) {
  return std::isfinite(figure) ? figure : engine.data().missing().code;
}

}  // namespace

std::string Figure(double value) {
  constexpr double kSmallestPlain = 1e-3;
  // The negated comparison lets NaN through to the other overload, which gives a dash. A value
  // such as 0.0004 would keep few digits at six decimals, so it takes an exponent.
  if (value == 0 || !(std::abs(value) < kSmallestPlain)) return Figure(value, 6);
  return std::string(Trim(format::Text("(D11.5)", value)));
}

std::string Figure(double value, int decimals) {
  return std::isfinite(value)
             ? std::string(Trim(format::FormatToFit(value, kFigureWidth, decimals)))
             : "-";
}

std::string CountFigure(double count) {
  // Weighted sums can miss a whole number by rounding error, hence the tolerance. The upper bound
  // keeps the value well within the range of llround.
  const bool whole = std::abs(count - std::round(count)) < 1e-8 && count < 1e15;
  return whole ? std::to_string(std::llround(count)) : Figure(count, 2);
}

// The table starts with one empty row, which is the rule above the headings.
TextTable::TextTable(std::string corner, Cells headings) : rows_(1) {
  AddRow(std::move(corner), std::move(headings));
  AddRule();
}

void TextTable::AddRow(std::string label, Cells cells) {
  cells.insert(cells.begin(), std::move(label));
  rows_.push_back(std::move(cells));
}

void TextTable::AddFigures(std::string label, VectorView values) {
  Cells cells;
  for (const double value : values) cells.push_back(Figure(value));
  AddRow(std::move(label), std::move(cells));
}

void TextTable::Print(Engine& engine, std::string_view title) const {
  std::vector<size_t> widths{kNameLength};
  for (const Cells& row : rows_) {
    widths.resize(std::max(widths.size(), row.size()));
    for (size_t j = 0; j < row.size(); ++j) {
      // The gap is part of a column's width, so padding on the left separates the columns.
      widths[j] = std::max(widths[j], row[j].size() + (j > 0 ? kColumnGap : 0));
    }
  }
  ReportLines lines;
  lines.AddText("");
  if (!title.empty()) lines.AddText(title);
  for (size_t first = 1, end = 1; first < widths.size(); first = end) {
    // Takes one column unconditionally, so even an overwide one moves the loop on. With labels of
    // 12 and columns of 13, five columns make 12 + 1 + 65 = 78 and fit; a sixth would make 91 and
    // starts a new block.
    size_t width = widths[end++];
    while (end < widths.size() && widths[0] + 1 + width + widths[end] <= kLineWidth) {
      width += widths[end++];
    }
    const std::string rule = std::string(widths[0], '-') + '+' + std::string(width, '-');
    for (const Cells& row : rows_) {
      std::string line = row.empty() ? rule : RightJustifyText(row[0], widths[0]) + '|';
      // Rows may have fewer cells than the headings, and then simply end early.
      for (size_t j = first; j < std::min(end, row.size()); ++j) {
        line.append(widths[j] - row[j].size(), ' ').append(row[j]);
      }
      lines.AddText(line);
    }
    // Only the last block needs a closing rule, since the next block opens with its own.
    if (end == widths.size()) lines.AddText(rule);
  }
  engine.out().FlushReportLines(lines);
}

void StoreFigures(Engine& engine, std::string_view name, Matrix figures) {
  for (double& figure : figures.elements()) figure = OrMissing(engine, figure);
  StoreNamedMatrix(engine, name, std::move(figures));
}

void StoreFigure(Engine& engine, std::string_view name, double figure) {
  engine.scalars().SetResultScalar(name, OrMissing(engine, figure));
}

}  // namespace rorode
