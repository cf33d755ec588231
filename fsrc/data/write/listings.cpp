/*
 * Lists observations, matrices and constructed variables for the user to read. Observations are
 * shown in blocks of five columns, each block running through all the rows before the next begins,
 * and the user can decline a long listing or stop one that is under way. Matrices are written as
 * command text with their elements inside brackets. Constructed variables are gathered from the
 * namelists and the selection equation, and each is shown with its parts and the places that use
 * it.
 */
#include "data/write/listings.h"

#include <algorithm>

#include "common/calendar.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/engine_host.h"
#include "common/list_tables.h"
#include "common/matrix_table.h"
#include "common/names.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/text.h"
#include "format/fitted_numbers.h"

namespace rorode {
namespace {

// Also the number of matrix elements on a line.
constexpr std::size_t kColumnsPerBlock = 5;
constexpr std::size_t kCellWidth = 12;
constexpr std::size_t kLinesWithoutAsking = 1000;
constexpr std::size_t kLinesPerPage = 49;
constexpr std::size_t kLinesPerStopTest = 100;

// Values within 1e-6 of a whole number are shown as integers, and those with a fraction of at
// least 1e-4 by the fitted format. The rest, such as 2.00005, leave the cell empty and take the G
// form, as do infinities and NaN, for which both tests are false. A tiny value such as 1e-9 is
// kept from showing as 0 by the test on whole.
std::string NumberCell(double value) {
  const double whole = std::round(value);
  std::string cell;
  if (std::abs(value - whole) <= 1e-6 && (whole != 0 || value == 0)) {
    // The clamp keeps the cast within the integer's range. A clamped value has 13 digits,
    // overflows I11 into asterisks and so ends in the G form.
    cell = format::Text("(1X,I11)", static_cast<std::int64_t>(std::clamp(whole, -1e12, 1e12)));
  } else if (std::abs(value - std::trunc(value)) >= 1e-4) {
    // A figure that fills the cell would run into the one before it.
    cell = format::FormatSpacedToFit(value, static_cast<int>(kCellWidth), 5);
  }
  return !cell.empty() && !Contains(cell, "*") ? cell : format::Text("(1X,G11.5)", value);
}

// Missing is tested first, so that the missing value's code is not shown as a tag or a number.
std::string Cell(const ObservationTable& table, std::size_t line, std::size_t column) {
  const double value = table(line, column);
  const std::string text = table.IsMissing(value)     ? "Missing"
                           : table.holds_tags(column) ? UnpackNumberToName(value)
                                                      : NumberCell(value);
  return RightJustifyText(Trim(text), kCellWidth);
}

// The exchange clears the request as it reads it, so after a "no" the listing goes on until stop
// is pressed again. The question is put only if there was a request.
bool UserStopsListing(Engine& engine) {
  return engine.run().stop_requested.exchange(false) &&
         engine.host().AskYesNo("Stop button pressed. Stop listing?", true);
}

// False if the user stopped it.
bool ListBlock(Engine& engine, const ObservationTable& table, std::size_t first, std::size_t end) {
  Output& out = engine.out();
  const ObservationLabels& labels = engine.table<ObservationLabels>();
  const bool has_labels = !labels.labels.empty();
  // Both forms of the heading, the rules below and the start of each row are 19 columns wide; a
  // change to one must be made to all.
  std::string names = has_labels ? LeftJustifyText(labels.heading, 19) : "Line   Observation ";
  std::string rule = has_labels ? std::string(18, '-') + ' ' : "----   ----------- ";
  for (std::size_t j = first; j < end; ++j) {
    names += RightJustifyText(table.names()[j], kCellWidth);
    rule += ' ' + std::string(kCellWidth - 1, '-');
  }
  out.WriteResultsPageHeader();
  // The fixed text is 31 columns, which is the 19 before the cells and one cell of 12; the added
  // dashes cover the other cells. Five columns give 79.
  out.WriteOutputLine("Listing of current sample -----" +
                      std::string(kCellWidth * (end - first - 1), '-'));
  out.WriteOutputLine(names);
  out.WriteOutputLine(rule);

  const Calendar& calendar = engine.table<Calendar>();
  for (std::size_t line = 0; line < table.size(); ++line) {
    // The first page has its heading from above; later pages repeat only the names, and only in
    // the output file.
    if (line > 0 && line % kLinesPerPage == 0) {
      out.WriteResultsPageHeader(Output::PageNote::None);
      out.WriteLineToOutputFile(names);
    }
    const std::size_t row = table.data_row(line);
    std::string text = LeftJustifyText(labels.of_row(row), 19);
    if (labels.of_row(row).empty()) {
      text = format::Text(line < 9999 ? "(I4,7X,A7,' ')" : "(I7,4X,A7,' ')", line + 1,
                          RightJustifyText(FormatObservationLabel(calendar, row).substr(0, 7), 7));
    }
    for (std::size_t j = first; j < end; ++j) text += Cell(table, line, j);
    out.WriteOutputLine(text);
    // Returning false ends the whole listing, including the blocks of columns not yet begun.
    if ((line + 1) % kLinesPerStopTest == 0 && UserStopsListing(engine)) return false;
  }
  return true;
}

// A slash closes each matrix row, a comma separates elements and a blank follows the last. Text
// lines break after five elements whatever the row length: a 2 by 3 matrix has its slash after the
// third element and puts the sixth on a second line.
std::vector<std::string> MatrixCommandLines(const Matrix& matrix, std::string_view name) {
  std::vector<std::string> lines = {format::Text("('[',I5,' by ',I5,'] Matrix ; ',A8,' =[')",
                                                 matrix.rows(), matrix.columns(), name)};
  for (std::size_t k = 0; k < matrix.size(); ++k) {
    const char mark = k + 1 == matrix.size() ? ' ' : (k + 1) % matrix.columns() == 0 ? '/' : ',';
    if (k % kColumnsPerBlock == 0) lines.emplace_back();
    lines.back() +=
        RightJustifyText(Trim(format::Text("(G15.7)", matrix.elements()[k])), 15) + mark;
  }
  lines.insert(lines.end(), {"]$", ""});
  return lines;
}

// The name, the parts, the power and the users of one term make one line. A log shows the word Log
// in the first place and its variable in the second; a power of 10 tenths is 1 and is left blank.
void ListConstructedVariable(Engine& engine, const Term& term, const SelectionTerms& selection) {
  const DataAreaState& data = engine.data();
  const bool is_log = term.kind == Term::Kind::Log;
  const bool has_two = term.kind == Term::Kind::Product || term.kind == Term::Kind::Ratio;
  const std::string& x = data.name(term.variable);
  std::vector<std::string> lists;
  for (const NamelistId list : engine.namelists().ids()) {
    if (std::ranges::count(engine.namelists()[list], term) == 0) continue;
    // The first two lists are named, and a third stands as "..." for itself and those after it.
    lists.push_back(lists.size() < 2 ? engine.namelists().name(list) : "...");
  }
  // Cuts or fills to three entries, because the format has exactly three places for them.
  lists.resize(3);
  engine.out().Line("(A8,2X,A8,1X,A1,1X,A8,5X,A3,2X,A8,1X,A8,1X,A3,1X,A8)", TermName(data, term),
                    is_log ? "     Log" : x,
                    !has_two                         ? " "
                    : term.kind == Term::Kind::Ratio ? "/"
                                                     : "*",
                    is_log    ? x
                    : has_two ? data.name(term.second)
                              : "",
                    term.power_tenths == 10 ? "" : format::Text("(F3.1)", term.power_tenths / 10.0),
                    lists, std::ranges::count(selection.terms, term) > 0 ? selection.model : "");
}

}  // namespace

void ListObservations(Engine& engine, const ObservationTable& table) {
  // Blocks times rows, without headings: 12 columns make three blocks, so 400 rows give 1200 lines
  // and the question is asked.
  const std::size_t lines =
      (table.width() + kColumnsPerBlock - 1) / kColumnsPerBlock * table.size();
  if (lines > kLinesWithoutAsking &&
      !engine.host().AskYesNo(
          format::Text("('Are you sure? Screen list is over ',I6,' lines.')", lines), true)) {
    return;
  }
  for (std::size_t first = 0; first < table.width(); first += kColumnsPerBlock) {
    if (!ListBlock(engine, table, first, std::min(first + kColumnsPerBlock, table.width()))) return;
  }
}

void ListMatrices(Engine& engine, std::span<const MatrixId> matrices) {
  Output& out = engine.out();
  const auto write = [&](const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      // With an output file open the matrices go there through WriteLineToOutputFile; otherwise
      // they go to the general output.
      out.has_file() ? out.WriteLineToOutputFile(line) : out.WriteOutputLine(line);
    }
  };
  const std::string title = "| Unpartitioned Listing of Matrices |";
  const std::string frame = '+' + std::string(title.size() - 2, '-') + '+';
  write({frame, title, frame});
  for (const MatrixId id : matrices) {
    write(MatrixCommandLines(engine.matrices()[id], engine.matrices().name(id)));
  }
}

void ListConstructedVariables(Engine& engine, const SelectionTerms& selection) {
  Output& out = engine.out();
  out.Blank();
  out.WriteOutputLine("Constructed Variables Specified in Namelists and in Selection Equation");
  out.WriteOutputLine("Variable  Variable   Variable ^ Power  Used by Namelist      Selection");
  out.Rule(70);
  // A copy, so that adding the terms of the selection equation leaves the table of interactions
  // unchanged.
  TermList terms = engine.table<InteractionTable>().in_namelists;
  for (const Term& term : selection.terms) {
    // A term already taken from a namelist is not added again; its one line shows both uses.
    if (term.is_constructed() && std::ranges::count(terms, term) == 0) terms.push_back(term);
  }
  for (const Term& term : terms) {
    // Tested before the line is made, since that looks up the names of the term's variables.
    if (TermExists(engine.data(), term)) ListConstructedVariable(engine, term, selection);
  }
  out.Blank();
}

}  // namespace rorode
