/*
 * Runs the commands that put data or matrices out: splits the text at a semicolon into a list and
 * options, expands the list into terms, and sends the values to a file, the screen or a listing. A
 * list that gives no terms is tried as matrix names, which are listed at once, and the command
 * ends there. Refused options stop the command before a table is gathered. The list and the layout
 * are views into the command's text, which must outlast the run.
 */
#include "data/write_commands.h"

#include <algorithm>

#include "common/command.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/sample.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "common/variable_list.h"
#include "data/write/bracket_format.h"
#include "data/write/data_files.h"
#include "data/write/listings.h"

namespace rorode {
namespace {

// Five fields of 14 characters make 70, which fits the screen; a sixth value starts a second
// record.
constexpr std::string_view kDefaultFormat = "(5G14.6)";
constexpr std::size_t kScreenWidth = 80;

// The list comes first, and a variable in it may begin like an option.
struct Request {
  std::string_view list;
  std::string_view options;
};

Request SplitRequest(Engine& engine, std::string_view text) {
  if (text.starts_with("FILE=") || text.starts_with("FORMAT=")) {
    Fail(engine, Message::WriteFault,
         "List of variables or matrices must appear first in command.");
  }
  // "V=X,Y;FILE=a.txt" gives the list "X,Y" and the options "FILE=a.txt".
  if (text.starts_with("V=")) text.remove_prefix(2);
  return {Before(text, ';'), After(text, ';')};
}

// Nothing if the list names matrices, which have then been listed.
std::optional<TermList> ReadVariablesOrListMatrices(Engine& engine, std::string_view list) {
  constexpr ListRules kRules{
      .lags = true, .interactions = ListRules::Interactions::InCommand, .listing = true};
  if (std::optional<TermList> terms = TryExpandVariableList(engine, list, kRules)) {
    // The constant is not put out. A list of nothing else falls through to the matrix names.
    std::erase_if(*terms, [](const Term& term) { return term.is_one(); });
    if (!terms->empty()) return terms;
  }
  const auto places = TryExpandNameList(engine, list, NamesIn(engine.matrices()));
  if (!places || places->empty())
    Fail(engine, Message::WriteFault, "Error in LIST operation. Check list.");
  std::vector<MatrixId> matrices;
  for (const std::size_t place : *places) matrices.push_back(engine.matrices().ids()[place]);
  // Dropped after the test for an empty list, so naming it alone is no error and passes on an
  // empty list.
  std::erase(matrices, matrix_id::kFourthResult);
  ListMatrices(engine, matrices);
  return std::nullopt;
}

std::optional<VariableId> ReadKey(Engine& engine, std::string_view options, const TermList& terms) {
  const std::optional<std::string_view> word = FindOptionValue(options, "KEY");
  if (!word) return std::nullopt;
  const std::optional<VariableId> key = LookupVariable(engine, *word);
  if (!key)
    Fail(engine, Message::ListWriteRefused,
         "Cannot locate KEY variable given in LIST/WRITE command.");
  if (std::ranges::any_of(terms, &Term::is_constructed)) {
    Fail(engine, Message::ListWriteRefused,
         "WRITE and LIST cannot compute interactions when ;Key=...");
  }
  return key;
}

ObservationTable SortedTable(Engine& engine, std::string_view options, const TermList& terms) {
  const std::optional<VariableId> key = ReadKey(engine, options, terms);
  ObservationTable table(engine, terms);
  // DESC counts only with a key; without one the table keeps the sample's order.
  if (key) table.SortBy(GatherTerm(engine, *key), HasOption(options, "DESC"));
  return table;
}

// In "out#k#.txt" the value of the scalar K, in four digits, takes the place of "#k#".
std::optional<std::string> ReadPath(Engine& engine, std::string_view options) {
  const std::optional<std::string_view> option = FindOptionKeyword(options, "FILE");
  if (!option) return std::nullopt;
  if (!option->starts_with("FILE=")) Fail(engine, Message::FileNameRequired);
  const std::string path = Unquote(After(*option, '='));
  if (!Contains(path, "#")) return path;
  const std::string_view rest = After(path, '#');
  // "out#k#.txt" leaves "k#.txt" in rest, so the name looked up is K.
  const auto index = engine.scalars().GetResultScalar(UpperCaseText(Before(rest, '#')));
  // Without a second # the whole rest would be taken as the name, so the closing mark is tested as
  // well.
  if (!index || !Contains(rest, "#"))
    Fail(engine, Message::WriteFault, "Did not find index scalar");
  // Negated so that a NaN is refused too. The cast below drops the fraction, so 12.7 becomes 0012
  // and 9999.5 still fits four digits.
  if (!(*index >= 0 && *index <= 9999.9)) {
    Fail(engine, Message::WriteFault, "Index scalar for indexed filename must be in 0-9999");
  }
  return std::string(Before(path, '#')) + format::Text("(I4.4)", static_cast<int>(*index)) +
         std::string(After(rest, '#'));
}

// Nothing for CSV.
std::optional<std::string_view> ReadLayout(Engine& engine, const Command& command,
                                           std::string_view options) {
  const bool exports = command.number == CommandNumber::Export;
  // Without FORM, EXPORT takes CSV and WRITE the default format.
  const std::string_view text = FindOptionValue(options, "FORM").value_or(exports ? "CSV" : "TXT");
  if (text == "CSV" || text == "XLS") return std::nullopt;
  if (text == "TXT") return kDefaultFormat;
  if (text.empty() || (!IsOneOf(text.front(), "([") && !IsOneOf(text.back(), ")]"))) {
    Fail(engine, Message::ListWriteRefused, "Problem with format given for WRITE command.");
  }
  return text;
}

RecordFormatter MakeFormatter(Engine& engine, std::string_view layout, std::size_t variables) {
  // This kind of layout may spread one line over several records; a bracket layout makes one
  // record for each line.
  if (!layout.starts_with('[')) {
    return [layout](VectorView values) { return format::Records(layout, values); };
  }
  return [fields = BracketFormat(engine, layout, variables), missing = engine.data().missing()](
             VectorView values) { return std::vector{fields.Record(values, missing)}; };
}

// Nothing when the format fails, gives no record or more than one, or runs past the screen width,
// so the caller has one test and one message for them all.
std::optional<std::string> ScreenLine(const RecordFormatter& formatter, VectorView values) {
  try {
    std::vector<std::string> records = formatter(values);
    if (records.size() == 1 && records[0].size() <= kScreenWidth) return std::move(records[0]);
  } catch (const format::FormatError&) {
  }
  return std::nullopt;
}

void WriteToScreen(Engine& engine, const ObservationTable& table,
                   const RecordFormatter& formatter) {
  Output& out = engine.out();
  for (std::size_t line = 0; line < table.size(); ++line) {
    // Asked on each line, so that long output can be stopped part way.
    engine.run().ThrowIfStopped();
    const std::optional<std::string> text = ScreenLine(formatter, table.Line(line));
    if (!text) {
      // Lines before the faulty one are already on the screen. AbandonCommand must not return,
      // because text is empty here.
      out.WriteOutputLine("There is an error in your format specification or you are");
      out.WriteOutputLine("writing too many variables. The output cannot exceed 80");
      out.WriteOutputLine("characters. If you did not supply the format, this means no");
      out.WriteOutputLine("more than 5 variables may appear in the WRITE list.");
      AbandonCommand();
    }
    out.WriteOutputLine(*text);
  }
}

}  // namespace

void RunWriteCommand(Engine& engine, const Command& command) {
  const auto [list, options] = SplitRequest(engine, command.text);
  const std::optional<TermList> terms = ReadVariablesOrListMatrices(engine, list);
  if (!terms) return;
  const std::optional<std::string_view> layout = ReadLayout(engine, command, options);
  const std::optional<std::string> path = ReadPath(engine, options);
  // CSV applies to files alone. Without a path the missing layout becomes the default format
  // below.
  if (path && !layout) {
    ReadKey(engine, options, *terms);  // it is checked, though a CSV file keeps the sample's order
    return WriteCsvFile(engine, *path, ObservationTable(engine, *terms));
  }
  const ObservationTable table = SortedTable(engine, options, *terms);
  const RecordFormatter formatter =
      MakeFormatter(engine, layout.value_or(kDefaultFormat), table.width());
  if (!path) return WriteToScreen(engine, table, formatter);
  WriteTextFile(engine, *path, table, formatter,
                HasOption(options, "NAME") ? NamesHeader::Written : NamesHeader::Omitted);
  // The layout is set here: a path without one has returned above, and so has a request without a
  // path.
  engine.out().trace().Line("(A)", *layout);
}

void RunListCommand(Engine& engine, const Command& command,
                    const std::function<SelectionTerms()>& selection) {
  // The selection is asked for only in this case, so other listings do not call for it.
  if (command.text == "[*]") return ListConstructedVariables(engine, selection());
  const auto [list, options] = SplitRequest(engine, command.text);
  if (const std::optional<TermList> terms = ReadVariablesOrListMatrices(engine, list)) {
    ListObservations(engine, SortedTable(engine, options, *terms));
  }
}

}  // namespace rorode
