/*
 * Builds a two-way table from two variables or from one matrix of counts, and tests whether its
 * rows and columns are independent. RunCrosstabCommand directs the work: it reads the requested
 * letters, obtains a ContingencyTable, labels it, prints and tests it, then shows or stores the
 * derived cell figures. Margins supplies the totals, and a figure is a plain function of a Cell,
 * so the tests and the optional tables go through the same loop. CountPairs and PrintCounts do not
 * depend on the command, so other tables of counts can use them.
 */
#include "statistics/tables/crosstab.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/descriptive_options.h"
#include "common/output.h"
#include "common/text.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/distributions.h"
#include "numerics/probability/fisher_exact.h"
#include "statistics/described_data.h"
#include "statistics/text_table.h"

namespace rorode {
namespace {

// The limit handed to Categories for the rows and again for the columns. A matrix of counts is not
// held to it.
constexpr size_t kMostCategories = 100;

struct Cell {
  double count;
  double row_total;
  double column_total;
  double total;

  // The count if rows and columns were independent. A row total of 30 and a column total of 40 in
  // a table of 100 give 30 * 40 / 100 = 12.
  double expected() const { return row_total * column_total / total; }
};

// Holds the totals by value but the counts by reference, so the matrix must outlive this object
// and must not change while it is in use.
class Margins {
 public:
  explicit Margins(const Matrix& counts)
      : rows(counts * Vector(counts.columns(), 1.0)),
        columns(TransposeTimes(counts, Vector(counts.rows(), 1.0))),
        total(Sum(rows)),
        counts_(counts) {}

  // Calls the figure once per cell with that cell's count and totals, and returns a matrix of the
  // same shape. Sums over it give the test statistics.
  Matrix OfEachCell(double (*figure)(const Cell&)) const {
    Matrix figures(rows.size(), columns.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      for (size_t j = 0; j < columns.size(); ++j) {
        figures(i, j) = figure({counts_(i, j), rows[i], columns[j], total});
      }
    }
    return figures;
  }

  // Empty rows and columns do not count.
  size_t degrees_of_freedom() const {
    // A 3 by 3 table with one empty row has (2 - 1) * (3 - 1) = 2 degrees of freedom. The
    // subtraction is unsigned, so the table needs at least one row and one column with a total
    // other than 0.
    const auto used = [](const Vector& totals) {
      return totals.size() - std::ranges::count(totals, 0.0);
    };
    return (used(rows) - 1) * (used(columns) - 1);
  }

  // Must be declared before total, which is summed from it: members are initialised in the order
  // of their declaration.
  Vector rows;
  Vector columns;
  double total;

 private:
  const Matrix& counts_;
};

// What ;Output=letters shows and ;Store=letters keeps, as PTAB, RTAB, CTAB and TTAB.
struct CellContent {
  char letter;
  std::string_view title;
  double (*figure)(const Cell&);
};

// The optional tables come out in this order, whatever the order of the letters in the command. A
// proportion of an empty row or column is 0/0, which is shown as a dash and stored as missing.
constexpr CellContent kCellContents[] = {
    {'P', "Counts predicted by independence", [](const Cell& c) { return c.expected(); }},
    {'R', "Row proportions", [](const Cell& c) { return c.count / c.row_total; }},
    {'C', "Column proportions", [](const Cell& c) { return c.count / c.column_total; }},
    {'T', "Total proportions", [](const Cell& c) { return c.count / c.total; }}};

// A count of 20 where 12 are expected adds 8 * 8 / 12 = 5.33. A cell in an empty row or column has
// nothing expected and adds 0 in place of 0/0.
double PearsonTerm(const Cell& cell) {
  return cell.expected() > 0 ? std::pow(cell.count - cell.expected(), 2) / cell.expected() : 0;
}

// An empty cell adds 0, the limit of n log n as n falls to 0, where the logarithm itself would be
// infinite. A count of 20 where 12 are expected adds 40 * log(20 / 12) = 20.4.
double LikelihoodRatioTerm(const Cell& cell) {
  return cell.count > 0 ? 2 * cell.count * std::log(cell.count / cell.expected()) : 0;
}

// Only the first character of an item matters, so "Row,P" yields "RP". An option that was not
// given yields no letters, and then nothing is shown or stored.
std::string ReadLetters(Engine& engine, const OptionText& list) {
  std::string letters;
  if (!list) return letters;
  for (const std::string_view item : Split(*list, ',')) {
    if (item.empty() || !IsOneOf(item.front(), "PRCT")) {
      FailToDescribe(engine, ";Output and ;Store take the letters P, R, C and T, with commas.");
    }
    letters += item.front();
  }
  return letters;
}

// Called only when a matrix is named, which is what makes front() valid here.
ContingencyTable TableOfMatrix(Engine& engine, const ModelOptions& options) {
  const VariableOptions& lists = options.variables;
  if (lists.matrices.lhs.size() > 1 || !lists.rhs.empty() || options.weights.variable) {
    FailToDescribe(engine, "A table of counts is one matrix, without ;Rhs or ;Wts.");
  }
  const Matrix& counts = engine.matrices()[lists.matrices.lhs.front()];
  // The negated comparison also turns away a sum that is not a number. It comes first so that a
  // matrix without elements is refused before min, which needs at least one.
  if (!(Sum(counts.elements()) > 0) || std::ranges::min(counts.elements()) < 0) {
    FailToDescribe(engine, "The counts of a table must not be negative, nor all be zero.");
  }
  // A matrix has no category names, so its rows and columns are labelled "1", "2" and so on.
  const auto numbered = [](std::string name, size_t count) {
    ContingencyTable::Side side{std::move(name)};
    for (size_t k = 1; k <= count; ++k) side.labels.push_back(std::to_string(k));
    return side;
  };
  return {numbered("Row", counts.rows()), numbered("Column", counts.columns()), counts};
}

ContingencyTable TableOfVariables(Engine& engine, const ModelOptions& options) {
  const EstimationSample sample = GatherDescribed(engine, options);
  // The two lists are joined before they are counted, so both variables may stand in the same
  // list. The first is down and the second across.
  const SeriesList both = Joined(sample.lhs, sample.x);
  if (both.size() != 2)
    FailToDescribe(engine, "CROSSTAB takes two variables: ;Lhs=rows;Rhs=columns.");
  return CountPairs(engine, both[0], both[1], sample.weights, MeaningOfWeights(options));
}

// Weighted counts are rounded to whole ones for the test, and the table says so.
Message MessageOf(ExactTestObstacle obstacle) {
  // There is no default case, so a compiler that checks switches can point out an obstacle that
  // has no message. The return below covers values outside the enumeration.
  switch (obstacle) {
    case ExactTestObstacle::TooManyRows:
      return Message::ExactTestTooManyRows;
    case ExactTestObstacle::NegativeCell:
      return Message::ExactTestNegativeCell;
    case ExactTestObstacle::AllZero:
    case ExactTestObstacle::AllRoundToZero:
      return Message::ExactTestAllZero;
    case ExactTestObstacle::OneColumn:
      return Message::ExactTestOneColumn;
    case ExactTestObstacle::TotalTooLarge:
      return Message::ExactTestTotalTooLarge;
    case ExactTestObstacle::TooMuchWork:
      return Message::ExactTestTooMuchWork;
    case ExactTestObstacle::TooManyPaths:
      return Message::ExactTestTooManyPaths;
    case ExactTestObstacle::TooManyNodes:
      return Message::ExactTestTooManyNodes;
  }
  return Message::ExactTestTooMuchWork;
}

// Ends in one of three ways: a table without degrees of freedom stores an undefined p-value, a
// failed test gives a warning and stores nothing, and a completed test prints and stores its
// p-value.
void ShowExactTest(Engine& engine, const Matrix& counts) {
  if (Margins(counts).degrees_of_freedom() == 0) return StoreFigure(engine, "EXACT_P", kUndefined);
  const ExactTestResult result = RunExactTableTest(counts);
  if (result.failure) {
    return ReportWarning(engine, MessageOf(result.failure->obstacle), result.failure->text);
  }
  engine.out().Line("(A,T43,'P value =',F8.5)", "Fisher's exact test", result.p_value);
  if (!std::ranges::all_of(counts.elements(), [](double n) { return n == std::round(n); })) {
    engine.out().WriteOutputLine("The exact test takes the counts rounded to whole numbers.");
  }
  StoreFigure(engine, "EXACT_P", result.p_value);
}

}  // namespace

ContingencyTable CountPairs(Engine& engine, const Series& rows, const Series& columns,
                            VectorView weights, WeightMeaning meaning) {
  // Categories are found for each variable on its own. A value that occurs only beside a missing
  // one can therefore have a row or column of zeros, which the degrees of freedom leave out.
  const Categories down(engine, rows, kMostCategories);
  const Categories across(engine, columns, kMostCategories);
  ContingencyTable table{{rows.name(), down.Labels()},
                         {columns.name(), across.Labels()},
                         Matrix(down.size(), across.size())};
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::optional<size_t> row = down.Find(rows[i]);
    const std::optional<size_t> column = across.Find(columns[i]);
    if (row && column) {
      table.counts(*row, *column) += weights.empty() ? 1 : weights[i];
    } else {
      ++table.missing;
    }
  }
  // This is also true of empty input, where both sides are 0.
  if (table.missing == rows.size()) Fail(engine, Message::SampleEmpty);
  if (meaning == WeightMeaning::Relative && !weights.empty()) {
    // Scales the counts to add up to the number of observations counted. Weights of 2, 2 and 4 are
    // multiplied by 3/8 and become 0.75, 0.75 and 1.5, which add up to 3.
    table.counts *= static_cast<double>(rows.size() - table.missing) / Sum(table.counts.elements());
  }
  return table;
}

void PrintCounts(Engine& engine, const ContingencyTable& table) {
  const Margins margins(table.counts);
  TextTable::Cells headings = table.columns.labels;
  headings.emplace_back("Total");
  TextTable text(table.rows.name, headings);
  const auto add = [&](const std::string& label, VectorView counts, double total) {
    TextTable::Cells cells;
    for (const double count : Concatenate(counts, {{total}})) cells.push_back(CountFigure(count));
    text.AddRow(label, cells);
  };
  for (size_t i = 0; i < table.counts.rows(); ++i) {
    add(table.rows.labels[i], table.counts.row(i), margins.rows[i]);
  }
  text.AddRule();
  add("Total", margins.columns, margins.total);
  text.Print(engine, "Cross Tabulation of " + table.rows.name + " (down) by " + table.columns.name +
                         " (across)");
  if (table.missing > 0) {
    engine.out().Line("('Observations with missing data: ',A)", std::to_string(table.missing));
  }
}

void CrossTabulate(Engine& engine, const ContingencyTable& table) {
  PrintCounts(engine, table);
  const Margins margins(table.counts);
  const size_t degrees = margins.degrees_of_freedom();
  const auto test = [&](std::string_view name, std::string_view scalar, auto term) {
    // Without a test the statistic is missing, as the exact test's p-value is.
    if (degrees == 0) return StoreFigure(engine, scalar, kUndefined);
    // Where the counts fit independence exactly, rounding can leave the sum of the logarithmic
    // terms slightly below 0, so it is held at 0.
    const double statistic = std::max(Sum(margins.OfEachCell(term).elements()), 0.0);
    StoreFigure(engine, scalar, statistic);
    engine.out().Line("(A12,'[',I4,'] = ',A,T43,'P value =',F8.5)", name, degrees,
                      Figure(statistic, 5), ChiSquaredPValue(degrees, statistic));
  };
  test("Chi-squared", "CSQRD", PearsonTerm);
  test("G-squared", "GSQRD", LikelihoodRatioTerm);
  if (degrees == 0)
    engine.out().WriteOutputLine("A test of independence needs two rows and two columns.");
}

void RunCrosstabCommand(Engine& engine, const ModelOptions& options) {
  RequireServedOptions(engine, options, "CROSSTAB", "LHS RHS RH1 WTS LAB OUT STO EXA");
  const DescriptiveOptions& asked = *options.descriptive;
  const std::string shown = ReadLetters(engine, asked.cell_contents);
  const std::string kept = ReadLetters(engine, asked.store);
  ContingencyTable table = options.variables.matrices.lhs.empty()
                               ? TableOfVariables(engine, options)
                               : TableOfMatrix(engine, options);
  const std::string labels = options.output.labels.value_or("");
  PutLabels(engine, table.rows.name, table.rows.labels, ReadLabels(engine, Before(labels, '/')));
  PutLabels(engine, table.columns.name, table.columns.labels,
            ReadLabels(engine, After(labels, '/')));

  // The letters, the table and the labels have been read by now, so a command refused on their
  // account prints no page header.
  engine.out().WriteResultsPageHeader();
  if (options.output.title) engine.out().WriteOutputLine(*options.output.title);
  CrossTabulate(engine, table);
  if (asked.exact_test) ShowExactTest(engine, table.counts);
  for (const CellContent& content : kCellContents) {
    const Matrix figures = Margins(table.counts).OfEachCell(content.figure);
    if (IsOneOf(content.letter, kept)) {
      // The literal has to become a string first: adding a char to a bare literal would move a
      // pointer instead of joining text.
      StoreFigures(engine, content.letter + std::string("TAB"), figures);
    }
    // Storing comes before this test, so a figure can be kept without being shown.
    if (!IsOneOf(content.letter, shown)) continue;
    TextTable text(table.rows.name, table.columns.labels);
    for (size_t i = 0; i < figures.rows(); ++i)
      text.AddFigures(table.rows.labels[i], figures.row(i));
    text.Print(engine, content.title);
  }
}

}  // namespace rorode
