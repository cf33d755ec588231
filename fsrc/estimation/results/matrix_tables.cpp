/*
 * Prints matrices that may be too large for one page as a run of smaller blocks, cut by BlocksOf
 * into ranges that exclude their end. Marginal effects pass through EffectsRows, which adds the
 * total rows, and then EffectsBlock, which draws a framed table for one range of rows and columns.
 * Covariances and correlations are gathered by AddMomentBlock into one list of lines and written
 * together. Names are looked up by matrix position, so they must come in the order of the matrix.
 */
#include "estimation/results/matrix_tables.h"

#include <algorithm>
#include <vector>

#include "common/engine.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/text.h"
#include "format/fitted_numbers.h"
#include "numerics/parallel.h"

namespace rorode {
namespace {

// Consecutive blocks of `size` items, and what is left.
std::vector<Block> BlocksOf(size_t size, size_t count) {
  std::vector<Block> blocks;
  for (size_t i = 0; i < count; i += size) blocks.push_back({i, std::min(i + size, count)});
  return blocks;
}

// Four at a time, but evened out where that would leave two.
std::vector<Block> EffectColumns(size_t count) {
  // Blocks of four would give 4 and 2 for six columns, and 4, 4 and 2 for ten. These give 3 and 3,
  // and 4, 3 and 3.
  if (count == 6) return BlocksOf(3, count);
  if (count == 10) return {{0, 4}, {4, 7}, {7, 10}};
  return BlocksOf(4, count);
}

struct EffectsRow {
  std::string name;
  // A star for a total, a blank for a single term.
  char marker;
  Vector effects;
};

// The rows of the regressors, and after them the totals of those that enter more than once.
std::vector<EffectsRow> EffectsRows(std::span<const std::string> regressors,
                                    const Matrix& effects) {
  // Regressors X, Z, X with effects 0.2, 0.5 and 0.1 give the rows X, Z, X and then a starred X
  // with 0.3.
  std::vector<EffectsRow> rows;
  std::vector<EffectsRow> totals;
  for (size_t i = 0; i < regressors.size(); ++i) {
    const std::string& name = regressors[i];
    if (name == "ONE") continue;
    rows.push_back({name, ' ', ToVector(effects.row(i))});
    if (std::ranges::count(regressors, name) == 1) continue;
    const auto total = std::ranges::find(totals, name, &EffectsRow::name);
    if (total == totals.end()) {
      // The total starts as a copy of the row just added, so that row must be pushed first; later
      // terms are added to it.
      totals.push_back({name, '*', rows.back().effects});
    } else {
      total->effects += effects.row(i);
    }
  }
  rows.insert(rows.end(), totals.begin(), totals.end());
  return rows;
}

ReportLines EffectsBlock(std::string_view model_name, std::span<const EffectsRow> rows,
                         std::span<const std::string> column_names, Block columns) {
  constexpr size_t kCellWidth = 11;
  // A column takes 10 characters and a bar, and the last bar belongs to the frame: four columns
  // give 11 * 5 - 1 = 54.
  const size_t inner = kCellWidth * (columns.size() + 1) - 1;
  const std::string rule = "+" + std::string(inner, '-') + "+";
  std::string heading = "| Variable |";
  std::string divided_rule = "+----------+";
  for (size_t j = columns.begin; j < columns.end; ++j) {
    heading += format::Text("(1X,A8,' |')", column_names[j]);
    divided_rule += "----------+";
  }
  ReportLines table;
  const auto add_title = [&](const std::string& text) {
    // A title longer than the frame is not cut but moves its closing bar out. With one column the
    // frame is 21 wide inside, and the second title has 30 characters.
    table.AddText("|" + LeftJustifyText(text, std::max(inner, text.size())) + "|");
  };
  table.AddText(rule);
  add_title(" Marginal Effects for " + std::string(model_name));
  add_title(" * Total effect = sum of terms");
  table.AddText(divided_rule);
  table.AddText(heading);
  table.AddText(divided_rule);
  for (const EffectsRow& row : rows) {
    std::string line = format::Text("('|',1X,A8,A1,'|')", row.name, row.marker);
    for (size_t j = columns.begin; j < columns.end; ++j) {
      line += format::FormatToFit(row.effects[j], 9, 5) + " |";
    }
    table.AddText(line);
  }
  table.AddText(divided_rule);
  return table;
}

void AddMomentBlock(ReportLines& table, const SymmetricMatrix& matrix,
                    std::span<const std::string> names, MomentKind kind, Block rows,
                    Block columns) {
  constexpr size_t kCellWidth = 12;
  // The plus sign takes the first character of the first cell, hence one dash less; the line is
  // then as long as the rows below it.
  const std::string separator = "--------+" + std::string(kCellWidth * columns.size() - 1, '-');
  std::string heading(8, ' ');
  for (size_t j = columns.begin; j < columns.end; ++j) {
    heading += RightJustifyText(names[j], kCellWidth);
  }
  table.AddText(separator);
  table.AddText(heading);
  table.AddText(separator);
  for (size_t i = rows.begin; i < rows.end; ++i) {
    std::string line = LeftJustifyText(names[i], 8);
    for (size_t j = columns.begin; j < columns.end; ++j) {
      const std::string cell =
          format::Text(kind == MomentKind::Covariance ? "(G12.4)" : "(F12.5)", matrix(i, j));
      // Fortran's G editing leaves blanks after a number shown without an exponent, so the cell is
      // trimmed and set to the right again to stand under its heading.
      line += RightJustifyText(Trim(cell), kCellWidth);
    }
    table.AddText(line);
  }
}

}  // namespace

void PrintMarginalEffectsTable(Engine& engine, std::string_view model_name,
                               std::span<const std::string> regressors,
                               std::span<const std::string> column_names, const Matrix& effects) {
  constexpr size_t kRowsInBlock = 19;
  const std::vector<EffectsRow> rows = EffectsRows(regressors, effects);
  size_t blocks_written = 0;
  for (const Block columns : EffectColumns(effects.columns())) {
    for (const Block block : BlocksOf(kRowsInBlock, rows.size())) {
      // Two blocks share a page, so a header comes before the third, the fifth and so on, and none
      // before the first. With 25 rows and 6 columns there are four blocks, and one header stands
      // between the second and the third.
      if (blocks_written > 0 && blocks_written % 2 == 0) engine.out().WriteResultsPageHeader();
      engine.out().FlushReportLines(EffectsBlock(
          model_name, std::span(rows).subspan(block.begin, block.size()), column_names, columns));
      ++blocks_written;
    }
  }
}

void DisplayCovarianceMatrix(Engine& engine, const SymmetricMatrix& matrix,
                             std::span<const std::string> names, MomentKind kind) {
  if (engine.out().is_off()) return;
  ReportLines table;
  table.AddLine("(A12,'matrix')", kind == MomentKind::Covariance ? "Covariance" : "Correlation");
  const std::vector<Block> blocks = BlocksOf(6, matrix.order());
  for (size_t i = 0; i < blocks.size(); ++i) {
    // Eight variables make the ranges 0 to 5 and 6 to 7, and so three blocks: first by first,
    // second by first, second by second. A block on the diagonal is printed whole, with both of
    // its halves.
    for (size_t j = 0; j <= i; ++j)
      AddMomentBlock(table, matrix, names, kind, blocks[i], blocks[j]);
  }
  engine.out().WriteResultsPageHeader(Output::PageNote::None);
  engine.out().FlushReportLines(table);
}

}  // namespace rorode
