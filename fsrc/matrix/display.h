// Showing a matrix: as a table in the output, as a listing in the output file, or in the export
// file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "numerics/matrix.h"

namespace rorode {

class Engine;

// A row or column that has no label is given its number.
struct MatrixLabels {
  std::vector<std::string> rows;
  std::vector<std::string> columns;
};

enum class LargeMatrix { Store, AlreadyStored };

// A table of up to 5 columns and 48 rows, with `name` in its corner. A larger matrix is kept under
// that name in capitals, and only announced. Some names have a layout of their own: "CrossTab" and
// "Crstb_NL" hold counts, "XTab_Prb" and "XTab_Frq" get a title, and "Cor.Mat." ends with a rule.
void DisplayChoiceCrossTabulation(Engine& engine, const Matrix& values, std::string_view name,
                                  const MatrixLabels& labels = {},
                                  LargeMatrix large = LargeMatrix::Store);

// A matrix of any size, in the output file only.
void DisplayMatrix(Engine& engine, const Matrix& values, std::string_view name,
                   const MatrixLabels& labels = {});

// In blocks of 8 columns, under the title if there is one. The matrix is kept as LASTCORR.
void DisplayCorrelationMatrix(Engine& engine, const Matrix& values, const MatrixLabels& labels,
                              std::string_view title = {});

// One element to a line, with all its digits.
enum class ElementNames { Shown, Hidden };
void DisplayAllDigits(Engine& engine, const Matrix& values, std::string_view name,
                      ElementNames names);

// Adds the matrix to the file of OPEN;EXPORT as comma-separated text. One with more than 255
// columns is reported instead. False if the file could not be written, which has then been said.
bool ExportMatrix(Engine& engine, const Matrix& values, std::string_view name);

}  // namespace rorode
