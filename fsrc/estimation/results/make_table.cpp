/*
 * Puts the estimates of several kept models side by side, on the screen and, with ;CSV, in the
 * open export file. A command either deletes kept tables or becomes a TableRequest, whose models
 * CollectRows merges into rows matched by name and occurrence. ExportTable and ScreenTable both
 * start from those rows and lay them out in their own way. The request points into the store's
 * tables, so the store must not change while a request is in use. The export runs first, since the
 * list of models is then cut to the three that fit the screen.
 */
#include "estimation/results/make_table.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/command.h"
#include "common/engine.h"
#include "common/export_file.h"
#include "common/output.h"
#include "common/report_lines.h"
#include "common/results_tables.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "estimation/results/table_numbers.h"
#include "format/fitted_numbers.h"

namespace rorode {
namespace {

constexpr size_t kMostModelsShown = 3;
constexpr size_t kMostModelsExported = 10;
constexpr size_t kLongestTitle = 40;
constexpr size_t kMostFootnotes = 5;
constexpr size_t kLongestFootnote = 80;
// An estimate of 11 characters, a blank and a second figure of 9 make these 21.
constexpr size_t kModelWidth = 21;

struct TableRequest {
  std::vector<const ResultsTable*> models;
  std::string title;
  std::string footnotes;
  bool standard_errors = false;
  // EstimateCell counts the stars, but ExportTable alone writes them; the screen table leaves them
  // out.
  bool stars = false;
  // Read by ExportTable alone: the second figure goes into a record below the estimate.
  bool vertical = false;

  // Both headings have seven characters, which the export's A7 field and the 21 columns of the
  // screen rely on.
  std::string_view second_heading() const { return standard_errors ? "Std.err" : "t ratio"; }
};

// What one model shows in one row. All of it is empty if the model has no such row.
struct Cell {
  std::string value;
  std::string stars;
  std::string second;
};

struct TableRow {
  std::string name;
  // Tells apart rows of one model that share a name, so that the later one does not overwrite the
  // earlier. Statistics use 0.
  int occurrence = 0;
  // One for each model of the request, in the same order; a model without this row leaves its cell
  // empty.
  std::vector<Cell> cells;
};

// A standard error of zero or less means a fixed parameter. Returning early keeps it from a
// division by zero and from any stars.
Cell EstimateCell(const ResultsTable::Row& row, const TableRequest& request) {
  Cell cell{FormatTableNumber(row.estimate)};
  if (row.standard_error <= 0) {
    cell.second = request.standard_errors ? "   0.000" : "  .fixed.";
    return cell;
  }
  const double t = row.estimate / row.standard_error;
  cell.second = request.standard_errors ? FormatTableStandardError(row.standard_error)
                                        : format::FormatToFit(t, 9, 3);
  if (request.stars) {
    // Two-sided normal critical values at 10, 5 and 1 percent, with a star for each one passed: a
    // ratio of -2.1 passes 1.645 and 1.959 and gets two.
    for (const double critical : {1.645, 1.959, 2.576}) {
      if (std::abs(t) > critical) cell.stars += '*';
    }
  }
  return cell;
}

// The rows of all the models, in order of first appearance.
struct TableBody {
  std::vector<TableRow> estimates;
  std::vector<TableRow> statistics;
};

// A name and occurrence not met before adds a row at the end, with an empty cell for each model.
// If the first model has X and Z and the second Z and W, the rows are X, Z, W, and the first cell
// of W stays empty.
TableBody CollectRows(const TableRequest& request) {
  const auto cells_of = [&](std::vector<TableRow>& rows, const std::string& name,
                            int occurrence) -> std::vector<Cell>& {
    for (TableRow& row : rows) {
      if (row.name == name && row.occurrence == occurrence) return row.cells;
    }
    rows.push_back({name, occurrence, std::vector<Cell>(request.models.size())});
    // The reference holds only until another row is added, so the callers assign through it at
    // once.
    return rows.back().cells;
  };
  TableBody body;
  for (size_t m = 0; m < request.models.size(); ++m) {
    for (const ResultsTable::Row& row : request.models[m]->rows) {
      cells_of(body.estimates, row.name, row.occurrence)[m] = EstimateCell(row, request);
    }
    for (const ResultsTable::Statistic& statistic : request.models[m]->statistics) {
      if (statistic.name.empty()) continue;
      // Statistics carry no occurrence, so of two with the same name in one model the last one
      // stays.
      cells_of(body.statistics, statistic.name, 0)[m] = {FormatTableNumber(statistic.value)};
    }
  }
  return body;
}

// An odd blank goes to the right: 8 characters in a width of 19 get 5 blanks before and 6 after. A
// text that fills the width or exceeds it comes back uncut.
std::string Centred(std::string_view text, size_t width) {
  if (text.size() >= width) return std::string(text);
  return LeftJustifyText(std::string((width - text.size()) / 2, ' ') + std::string(text), width);
}

std::string Repeated(const std::string& piece, size_t count) {
  std::string text;
  while (count-- > 0) text += piece;
  return text;
}

ReportLines ScreenTable(const TableRequest& request) {
  const size_t count = request.models.size();
  // The variable column takes 10, and a model 21 and its bar. Two models give 54, which makes the
  // title's frame as wide as the rule below it.
  const size_t inner = 10 + (kModelWidth + 1) * count;
  const std::string model_rules = Repeated(std::string(kModelWidth, '-') + "+", count);
  const std::string rule = "+----------+" + model_rules;
  ReportLines table;
  if (!request.title.empty()) {
    table.AddText("+" + std::string(inner, '-') + "+");
    table.AddText("|" + Centred(request.title, inner) + "|");
  }
  // One model's name stands at the left of its 21 columns; two or three are set in by one.
  std::string names = "|          |";
  for (const ResultsTable* model : request.models) {
    names += count == 1 ? Centred(model->name, kModelWidth - 2) + "  |"
                        : " " + Centred(model->name, kModelWidth - 2) + " |";
  }
  table.AddText(rule);
  table.AddText(names);
  table.AddText("| Variable +" + model_rules);
  table.AddText("|          |" +
                Repeated("   Estimate   " + std::string(request.second_heading()) + "|", count));
  table.AddText(rule);

  const auto add_rows = [&](const std::vector<TableRow>& rows, std::string_view layout) {
    for (const TableRow& row : rows) {
      std::string line = format::Text("('| ',A8,' |')", row.name);
      for (const Cell& cell : row.cells) line += format::Text(layout, cell.value, cell.second);
      table.AddText(line);
    }
  };
  const TableBody body = CollectRows(request);
  // Both layouts come to 22 characters with the bar: 11+1+9+1 here, and 5+11+5+1 for the
  // statistics, whose second figure is empty.
  add_rows(body.estimates, "(A11,1X,A9,'|')");
  if (!body.statistics.empty()) {
    table.AddText("|..........|" + Repeated(std::string(kModelWidth, '.') + "|", count));
    add_rows(body.statistics, "(5X,A11,A5,'|')");
  }
  table.AddText(rule);
  return table;
}

// A comma in free text would split it into several fields of the export file.
std::string WithoutCommas(std::string_view text) {
  std::string field(text);
  std::ranges::replace(field, ',', ' ');
  return field;
}

// Side by side, an estimate and its second figure are neighbouring fields. In the vertical form
// the second figure stands in brackets in the record below, as [2.100] would under its estimate. A
// statistic has no second figure, so side by side it is followed by a blank field that keeps the
// columns in step.
void ExportTable(ExportFile& file, const TableRequest& request) {
  const auto write = [&](const std::string& record) { file.WriteLine(TrimRight(record)); };
  // Side by side, a model takes two fields. Each record keeps its blanks and delimiters, up to its
  // last character that is not a blank.
  const std::string spare = request.vertical ? "" : ", ";
  std::string names = ",";
  std::string headings = "Variable,";
  for (const ResultsTable* model : request.models) {
    names += format::Text(request.vertical ? "(A8,',')" : "(A8,', ,')", model->name);
    headings += request.vertical
                    ? format::Text("(A9,',')", "Estimates")
                    : format::Text("(A9,A7,', ')", "Estimate,", request.second_heading());
  }
  write(WithoutCommas(request.title));
  write(names);
  write(headings);

  const TableBody body = CollectRows(request);
  for (const TableRow& row : body.estimates) {
    std::string record = LeftJustifyText(row.name, 8);
    std::string below = " ,";
    for (const Cell& cell : row.cells) {
      record += format::Text("(',',A11,A3)", cell.value, cell.stars);
      if (!request.vertical) record += format::Text("(',',A9)", cell.second);
      below += format::Text("(A11,',')",
                            cell.second.empty() ? "" : "[" + SqueezeBlanks(cell.second) + "]");
    }
    write(record);
    if (request.vertical) write(below);
  }
  for (const TableRow& row : body.statistics) {
    std::string record = LeftJustifyText(row.name, 8);
    for (const Cell& cell : row.cells) record += "," + LeftJustifyText(cell.value, 11) + spare;
    write(record);
  }
  write("");
  if (request.footnotes.empty()) return;
  // A backslash in the footnote text starts a new line. Up to five lines are written, cut at 80
  // characters.
  const std::vector<std::string_view> footnotes = Split(request.footnotes, '\\');
  for (size_t i = 0; i < std::min(footnotes.size(), kMostFootnotes); ++i) {
    write(WithoutCommas(footnotes[i].substr(0, kLongestFootnote)));
  }
}

// The value of a specification with its letter case and blanks.
std::string TypedValue(const Command& command, std::string_view keyword) {
  // The keyword must be given in capitals, as it is compared with a capitalized copy of the
  // specification. The first match that has an equals sign wins.
  for (const std::string_view specification : SplitSpecifications(command.typed)) {
    if (Contains(specification, "=") && UpperCaseText(Trim(specification)).starts_with(keyword)) {
      return std::string(Trim(After(specification, '=')));
    }
  }
  return {};
}

std::vector<std::string> KeptNames(const ResultsTableStore& store) {
  std::vector<std::string> names;
  for (const ResultsTable& table : store.tables()) names.push_back(table.name);
  return names;
}

void DeleteTables(Engine& engine, ResultsTableStore& store, std::string_view list) {
  if (list.starts_with(';') || list.starts_with('=') || list.starts_with(':'))
    list.remove_prefix(1);
  // Taken once, before any removal: places in the store can shift as tables go, but a place in
  // this copy still leads to the right name.
  const std::vector<std::string> names = KeptNames(store);
  for (const std::string_view item : Split(list, ',')) {
    const auto places = TryExpandNameList(engine, item, names);
    // An item that does not expand is passed over, and the rest of the list is still carried out.
    if (!places) continue;
    for (const size_t place : *places) store.Remove(names[place]);
  }
}

// The list of models comes first, and the options after it.
TableRequest ReadRequest(Engine& engine, const ResultsTableStore& store, const Command& command) {
  const std::string_view options = After(command.text, ';');
  TableRequest request{.title = TypedValue(command, "TITL").substr(0, kLongestTitle),
                       .footnotes = TypedValue(command, "FOOT"),
                       .standard_errors = HasOption(options, "STAN"),
                       .stars = HasOption(options, "SIGN"),
                       .vertical = HasOption(options, "VERT")};
  for (const size_t place : ExpandNameList(engine, Before(command.text, ';'), KeptNames(store))) {
    // Models after the tenth are dropped without a message.
    if (request.models.size() < kMostModelsExported)
      request.models.push_back(&store.tables()[place]);
  }
  return request;
}

}  // namespace

void MakeResultsTable(Engine& engine, const Command& command) {
  constexpr std::string_view kDelete = "DELETE";
  ResultsTableStore& store = engine.table<ResultsTableStore>();
  if (store.tables().empty()) return;
  if (command.text.starts_with(kDelete)) {
    return DeleteTables(engine, store, std::string_view(command.text).substr(kDelete.size()));
  }
  TableRequest request = ReadRequest(engine, store, command);
  if (request.models.empty()) return;
  if (ExportFile& file = engine.table<ExportFile>();
      file.is_open() && HasOption(After(command.text, ';'), "CSV")) {
    ExportTable(file, request);
  }
  request.models.resize(std::min(request.models.size(), kMostModelsShown));
  engine.out().WriteResultsPageHeader();
  engine.out().FlushReportLines(ScreenTable(request));
}

}  // namespace rorode
