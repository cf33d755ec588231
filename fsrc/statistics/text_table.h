// A table of figures in the style of the tables of estimates, sized to what it holds.
#pragma once

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/matrix.h"

namespace rorode {

class Engine;

// A statistic that the data do not determine. It is shown as a dash and stored as missing.
inline constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

// Six decimals where they say enough and there is room.
std::string Figure(double value);
std::string Figure(double value, int decimals);
// A count, which weights may have made fractional.
std::string CountFigure(double count);

class TextTable {
 public:
  using Cells = std::vector<std::string>;

  TextTable(std::string corner, Cells headings);

  void AddRow(std::string label, Cells cells);
  void AddFigures(std::string label, VectorView values);
  void AddRule() { rows_.emplace_back(); }

  // A table that is too wide for a line is cut into blocks of columns.
  void Print(Engine& engine, std::string_view title) const;

 private:
  std::vector<Cells> rows_;  // each begins with its label; a rule is empty
};

// Keeps the results of a command under a name.
void StoreFigures(Engine& engine, std::string_view name, Matrix figures);
void StoreFigure(Engine& engine, std::string_view name, double figure);

}  // namespace rorode
