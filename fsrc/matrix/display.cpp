/*
 * Turns a matrix into lines of text: a framed table, a paged listing, blocks of correlations,
 * single elements or comma-separated records. Tables are gathered in ReportLines and flushed in
 * one go, while a listing is gathered first and then written line by line, with page breaks
 * between. The layouts share Label, which supplies a number where a label is lacking. A matrix too
 * large for the framed table is stored and shown in a window instead.
 */
#include "matrix/display.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/engine_host.h"
#include "common/export_file.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/text.h"
#include "matrix/fault.h"

namespace rorode {
namespace {

// The rule of a full table is 79 characters: 8 dashes, the plus and 5 cells of 14. DisplayMatrix
// uses the same column limit to choose between whole rows and blocks.
constexpr size_t kTableColumns = 5;
constexpr size_t kTableRows = 48;
constexpr size_t kTableCellWidth = 14;

// `i` counts from 0 and the numbers from 1. The list may be shorter than the matrix: with two
// labels, the third row is called 3.
std::string Label(const std::vector<std::string>& labels, size_t i) {
  return i < labels.size() ? ShortName(Trim(labels[i])) : std::to_string(i + 1);
}

std::string Margin(std::string_view label) { return RightJustifyText(label, kNameLength) + "|"; }
std::string Rule(size_t width) { return "--------+" + std::string(width, '-'); }

// At most `count` values from `first` on.
VectorView Run(VectorView values, size_t first, size_t count) {
  // `first` must not pass the end, or the unsigned subtraction wraps. Ten values from 8 on give
  // two.
  return values.subspan(first, std::min(count, values.size() - first));
}

std::string TableCell(double value, bool is_count) {
  // The fifteenth character of F15.0 is the decimal point, so the cut leaves an integer: 12.7 is
  // truncated and printed as 12.
  std::string text = is_count
                         ? format::Text("(F15.0)", std::trunc(value)).substr(0, kTableCellWidth)
                         : format::Text("(G14.6)", value);
  // G14.6 turns to an exponent below 0.1. One or two leading zeros are written out instead: 0.05
  // becomes 0.0500000 rather than 0.500000E-01, with the same six digits. Smaller values keep the
  // exponent.
  if (text.ends_with("E-01")) text = format::Text("(F14.7)", value);
  if (text.ends_with("E-02")) text = format::Text("(F14.8)", value);
  return RightJustifyText(Trim(text), kTableCellWidth);
}

void AnnounceLargeMatrix(Engine& engine, const Matrix& values, std::string_view name,
                         const MatrixLabels& labels, LargeMatrix large) {
  // Past the capacity for results the matrix is neither stored nor shown.
  if (!matrix::Fits(values.rows(), values.columns())) {
    engine.out().Line("('(',I4,' by ',I4,') matrix ',A8,' is too large to display.')",
                      values.rows(), values.columns(), name);
    return;
  }
  const std::string stored_name = UpperCaseText(Trim(name));
  // AlreadyStored skips the storing. If storing fails, the function ends before it announces a
  // window.
  if (large == LargeMatrix::Store && !StoreNamedMatrix(engine, stored_name, values)) return;
  engine.out().Line("('Matrix ',A8,' is displayed in project window.')", stored_name);
  MatrixWindow window{.name = stored_name, .rows = values.rows(), .columns = values.columns()};
  window.values.assign(values.elements().begin(), values.elements().end());
  for (size_t i = 0; i < values.rows(); ++i) window.row_labels.push_back(Label(labels.rows, i));
  for (size_t j = 0; j < values.columns(); ++j) {
    window.column_labels.push_back(Label(labels.columns, j));
  }
  engine.host().ShowMatrix(window);
}

constexpr size_t kListingBlock = 4;
constexpr size_t kLongColumn = 20;
constexpr size_t kLastLineToStartListing = 45;
constexpr size_t kLastLineOfListing = 53;

// The elements of a single column are its rows in order. With 22 rows there are six lines, the
// last for rows 21 to 22.
void ListColumnAsRow(const Matrix& values, const MatrixLabels& labels, ReportLines& listing) {
  for (size_t i = 0; i < values.rows(); i += kListingBlock) {
    const VectorView block = Run(values.elements(), i, kListingBlock);
    listing.AddLine("(A8,1X,'row ',A8,'-',A8,4G12.4)", Label(labels.columns, 0),
                    Label(labels.rows, i), Label(labels.rows, i + block.size() - 1), block);
  }
}

// The row's label stands on its first line, and ten columns take three lines, of 4, 4 and 2
// values.
void ListRowsInBlocks(const Matrix& values, const MatrixLabels& labels, ReportLines& listing) {
  for (size_t i = 0; i < values.rows(); ++i) {
    for (size_t j = 0; j < values.columns(); j += kListingBlock) {
      const VectorView block = Run(values.row(i), j, kListingBlock);
      listing.AddLine("(A8,3X,A8,'-',A8,2X,4G12.4)", j == 0 ? Label(labels.rows, i) : "",
                      Label(labels.columns, j), Label(labels.columns, j + block.size() - 1), block);
    }
  }
}

void ListWholeRows(const Matrix& values, const MatrixLabels& labels, ReportLines& listing) {
  std::vector<std::string> heading;
  for (size_t j = 0; j < values.columns(); ++j) heading.push_back(Label(labels.columns, j));
  listing.AddLine("(12X,5(4X,A8))", heading);
  for (size_t i = 0; i < values.rows(); ++i) {
    listing.AddLine("(A8,2X,5G13.4)", Label(labels.rows, i), values.row(i));
  }
}

// As many decimals, up to five, as 8 characters hold.
std::string CorrelationCell(double value) {
  // A number too wide for its field comes out as asterisks, and the next layout is tried. 0.5
  // gives 0.50000, 123.456 needs F8.3, 123456.7 needs F8.0, and 123456789 ends as 0.12E+09.
  for (const char* layout : {"(F8.5)", "(F8.3)", "(F8.0)"}) {
    if (std::string text = format::Text(layout, value); text[0] != '*') return text;
  }
  return format::Text("(E8.2)", value);
}

}  // namespace

void DisplayChoiceCrossTabulation(Engine& engine, const Matrix& values, std::string_view name,
                                  const MatrixLabels& labels, LargeMatrix large) {
  // Tested before the size, so with the output off a large matrix is not stored either.
  if (engine.out().is_off()) return;
  if (values.columns() > kTableColumns || values.rows() > kTableRows) {
    return AnnounceLargeMatrix(engine, values, name, labels, large);
  }
  const bool closed_by_rule = name == "Cor.Mat.";
  const bool holds_counts = name == "CrossTab" || name == "Crstb_NL";
  const std::string rule = Rule(kTableCellWidth * values.columns());

  ReportLines table;
  if (!closed_by_rule) table.AddText("");
  if (!labels.rows.empty() || !labels.columns.empty()) table.AddText(rule);
  // The title counts one outcome less than there are rows: 4 rows are announced as 3 outcomes.
  if (name == "XTab_Prb" || name == "XTab_Frq") {
    table.AddLine("('TARNEX Cross Tabulation for ',I1,' outcome Multinomial Choice Model')",
                  values.rows() - 1);
  }
  std::string heading = LeftJustifyText(name, kNameLength) + "|";
  for (size_t j = 0; j < values.columns(); ++j) {
    heading += RightJustifyText(Label(labels.columns, j), kTableCellWidth);
  }
  table.AddText(heading);
  table.AddText(rule);
  for (size_t i = 0; i < values.rows(); ++i) {
    std::string line = Margin(Label(labels.rows, i));
    for (const double value : values.row(i)) line += TableCell(value, holds_counts);
    table.AddText(line);
  }
  table.AddText(closed_by_rule ? rule : "");
  engine.out().FlushReportLines(table);
}

void DisplayMatrix(Engine& engine, const Matrix& values, std::string_view name,
                   const MatrixLabels& labels) {
  Output& out = engine.out();
  if (!out.has_file() || out.is_off()) return;
  const bool long_column = values.columns() == 1 && values.rows() > kLongColumn;
  const std::string header = format::Text("('Matrix ',A8,' is ',I4,' rows by ',I4,' columns.')",
                                          name, values.rows(), values.columns());
  out.BreakPageAfter(kLastLineToStartListing);
  out.WriteLineToOutputFile(header);
  if (long_column) out.WriteLineToOutputFile("Long column vector will be displayed as a row.");
  out.WriteLineToOutputFile("");

  ReportLines listing;
  if (long_column) {
    ListColumnAsRow(values, labels, listing);
  } else if (values.columns() > kTableColumns) {
    ListRowsInBlocks(values, labels, listing);
  } else {
    ListWholeRows(values, labels, listing);
  }
  for (const std::string& line : listing.lines()) {
    // The page is checked before each line, so a break can fall between two lines of one row; the
    // header is then repeated.
    if (out.BreakPageAfter(kLastLineOfListing)) out.WriteLineToOutputFile(header + " (continued)");
    out.WriteLineToOutputFile(line);
  }
}

void DisplayCorrelationMatrix(Engine& engine, const Matrix& values, const MatrixLabels& labels,
                              std::string_view title) {
  constexpr size_t kBlockColumns = 8;
  ReportLines table;
  table.AddText("");
  if (!title.empty()) table.AddText(title);
  for (size_t first = 0; first < values.columns(); first += kBlockColumns) {
    const size_t count = std::min(kBlockColumns, values.columns() - first);
    // The same cells serve the heading and then the rows, and they shrink with the last block: ten
    // columns give blocks of 8 and 2.
    std::vector<std::string> cells(count);
    for (size_t j = 0; j < count; ++j) {
      cells[j] = RightJustifyText(Label(labels.columns, first + j), kNameLength);
    }
    const std::string heading = Join(cells, " ");
    table.AddText(Rule(heading.size()));
    table.AddText(Margin("") + heading);
    table.AddText(Rule(heading.size()));
    for (size_t i = 0; i < values.rows(); ++i) {
      std::ranges::transform(values.row(i).subspan(first, count), cells.begin(), CorrelationCell);
      table.AddText(Margin(Label(labels.rows, i)) + Join(cells, " "));
    }
    table.AddText("");
  }
  engine.out().FlushReportLines(table);
  // The table is out by now, so the outcome of storing does not affect what is shown.
  StoreNamedMatrix(engine, "LASTCORR", values);
}

void DisplayAllDigits(Engine& engine, const Matrix& values, std::string_view name,
                      ElementNames names) {
  Output& out = engine.out();
  out.Line("('Display of all internal digits of matrix ',A8)", name);
  for (size_t i = 0; i < values.rows(); ++i) {
    for (size_t j = 0; j < values.columns(); ++j) {
      const double value = values(i, j);
      const std::string digits =
          format::Text(value >= 1 && value < 10 ? "(F19.17)" : "(D25.17)", value);
      if (names == ElementNames::Hidden) {
        out.WriteOutputLine(digits);
      } else if (values.rows() == 1 || values.columns() == 1) {
        // One of the two indexes is 0 in a vector, so the larger is the position: row 0, column 4
        // prints as [0005].
        out.Line("(A8,'[',I0.4,'] = ',A25)", name, std::max(i, j) + 1, digits);
      } else {
        out.Line("(A8,'[',I0.4,',',I0.4,'] = ',A25)", name, i + 1, j + 1, digits);
      }
    }
  }
}

bool ExportMatrix(Engine& engine, const Matrix& values, std::string_view name) {
  constexpr size_t kSpreadsheetColumns = 255;
  constexpr size_t kLineWidth = 80;
  if (values.columns() > kSpreadsheetColumns) {
    ReportNumberedMessage(
        engine, Message::ExportTooManyColumns,
        format::Text("('Matrix ',A8,' has > 255 columns. Cannot export it to Excel.')", name));
    // True, because false is kept for a failed write.
    return true;
  }
  ExportFile& file = engine.table<ExportFile>();
  file.WriteLine(
      LeftJustifyText(format::Text("('Matrix ',A8,' has ',I4,' rows and ',I4,' columns.')", name,
                                   values.rows(), values.columns()),
                      kLineWidth));
  for (size_t i = 0; i < values.rows(); ++i) {
    // The colon ends the format when the values run out, so three values get two commas and no
    // trailing one. The repeat count has to match kSpreadsheetColumns.
    file.WriteLine(format::Text("(255(G14.6,:,','))", values.row(i)));
  }
  file.WriteLine(std::string(kLineWidth, ' '));
  if (file.Flush()) return true;
  engine.out().WriteOutputLine("Write error exporting matrices to CSV file.");
  return false;
}

}  // namespace rorode
