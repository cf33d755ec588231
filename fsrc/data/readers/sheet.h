// The cells of a worksheet, a DIF file or a workbook, and the table that they make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/readers/data_table.h"

namespace rorode {

struct Sheet {
  struct Cell {
    std::int64_t row;  // from the corner of the used range, so a stray cell may lie before it
    std::int64_t column;
    std::variant<double, std::string> content;
  };

  std::int64_t rows = 0;
  std::int64_t columns = 0;
  std::vector<Cell> cells;
  std::size_t text_prefix = 0;  // the alignment mark that opens each text of a worksheet

  // Only the beginning of a text is ever used.
  void AddText(std::int64_t row, std::int64_t column, std::string_view text);
  void Transpose();
  // Takes the first row off the sheet. A column without a name gives an empty one.
  std::vector<std::string> TakeNames();
  // The first cell outside the range. Such cells are left out of the table.
  const Cell* FindStrayCell() const;
  // The label column keeps its place, as a column of missing values.
  DataTable ToTable(const TextRules& rules) const;

 private:
  bool Holds(const Cell& cell) const;
};

// Each throws ReadFailure, or format::DamagedData when the file ends too soon.
Sheet ReadWksFile(std::string_view bytes);
Sheet ReadDifFile(std::string_view text);
Sheet ReadXlsFile(std::string_view bytes);  // the first sheet

// A workbook's packed form of a number.
double DecodeRkNumber(std::uint32_t packed);

}  // namespace rorode
