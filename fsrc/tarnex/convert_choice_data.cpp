// NLCONVERT: a row for each individual, with the number of the alternative chosen and an attribute
// variable for each alternative, becomes a row for each alternative.

#include <algorithm>
#include <cmath>

#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/model_options.h"
#include "common/names.h"
#include "common/options/discrete_choice_options.h"
#include "common/output.h"
#include "common/sample.h"
#include "common/scanning.h"
#include "common/term.h"
#include "format/files.h"
#include "format/format.h"
#include "tarnex/choice_set.h"
#include "tarnex/discrete_choice.h"

namespace rorode {
namespace {

// Rows of the list that WriteNames prints; 10 names make one line of seven and one of three.
constexpr size_t kNamesPerLine = 7;

// Ends the command with the one status that the faults of the conversion share, so that the
// callers differ only in their text.
[[noreturn]] void FailConversion(Engine& engine, std::string_view text) {
  Fail(engine, Message::ChoiceConversionFault, text);
}

// Joins the values with commas and no spaces. Each is written in a fixed width with six decimals
// and the padding is then removed, so 1.5 gives 1.500000. Digits beyond the sixth decimal are lost
// in the file only: the columns for the data area are never passed through this text.
std::string CsvLine(VectorView values) {
  std::string line;
  for (size_t v = 0; v < values.size(); ++v) {
    if (v > 0) line += ',';
    line += format::Text("(F18.6)", values[v]);
  }
  std::erase(line, ' ');
  return line;
}

void WriteNames(Output& out, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); i += kNamesPerLine) {
    std::string line;
    for (size_t j = i; j < std::min(names.size(), i + kNamesPerLine); ++j) {
      line += format::Text("(A8,1X)", names[j]);
    }
    out.WriteOutputLine(line);
  }
}

// What a conversion makes: the new variables, where the file goes and how many rows.
struct Conversion {
  // Names of the alternatives, in the order of their codes 1, 2 and so on; their number is the
  // number of rows that each individual becomes.
  std::vector<std::string> choices;
  // Of the new variables: the choices, then an attribute for each set of ;Rhs, then the ;Rh2
  // characteristics.
  std::vector<std::string> names;
  // Empty without ;File. WriteLongFile reads it without a test, so its caller must look first.
  std::optional<std::string> path;
  size_t sets = 0;       // of ;Rhs variables, one for each alternative
  size_t rows = 0;       // a row for each alternative of each individual
  bool rebuild = false;  // the new data replace the old in memory
};

// The command checked: its lists, the names of the new variables, and the room that they need.
Conversion CheckConversion(Engine& engine, const ModelOptions& options) {
  const DiscreteChoiceOptions& choice = *options.discrete_choice;
  const TermList& lhs = options.variables.lhs;
  const TermList& rhs = options.variables.rhs;
  const TermList& rh2 = options.variables.rh2;
  // The lists that the rest relies on are checked before they are dereferenced, and nothing in the
  // data area is changed until CheckConversion has returned.
  if (!choice.choices) FailConversion(engine, "NLCONVERT needs a ;Choices = list in the command.");
  if (!choice.names) FailConversion(engine, "NLCONVERT needs a ;Names = list in the command.");
  if (rhs.empty() && rh2.empty()) {
    FailConversion(engine, "NLCONVERT needs ;Rhs and/or ;Rh2 list in the command.");
  }
  if (lhs.empty())
    FailConversion(engine, "NLCONVERT needs a ;Lhs = variable or list in the command.");
  std::optional<std::string> path;
  // An absent ;File leaves the path empty, which is allowed while the data fit in memory; ;File
  // with no name is a fault.
  if (const OptionText file = options.Find("FILE")) {
    if (file->empty())
      Fail(engine, Message::FileNameRequired,
           "READ/WRITE: You must give a file name. (READ/WRITE;FILE=..)");
    path = Unquote(*file);
  }
  std::optional<std::vector<std::string>> choices = ParseNameList(engine, *choice.choices);
  if (!choices) FailConversion(engine, ";CHOICES must give only the list of choice names");
  std::optional<std::vector<std::string>> names = ParseNameList(engine, *choice.names);
  if (!names) FailConversion(engine, ";NAMES=list must give only a list of new variable names");
  const size_t alternatives = choices->size();
  // The test for zero comes first, since the remainder would otherwise divide by zero. No ;Rhs at
  // all passes with zero sets. With 3 alternatives, 6 variables make 2 sets and 7 are refused.
  if (alternatives == 0 || rhs.size() % alternatives != 0) {
    FailConversion(engine,
                   format::Text("('Expect #Rhs=',I2,' to be an even multiple of #choices=',I2)",
                                rhs.size(), alternatives));
  }
  const size_t sets = rhs.size() / alternatives;
  // One new variable for each choice variable, each set and each characteristic: 1 in ;Lhs, 6 in
  // ;Rhs over 3 alternatives and 2 in ;Rh2 need 1 + 2 + 2 = 5.
  const size_t count = lhs.size() + sets + rh2.size();
  const DataAreaState& data = engine.data();
  const bool in_memory = data.HasRoomFor(count);
  // A lack of room for the variables ends the command only when there is no file to take them;
  // with one it is reported and the conversion goes on.
  if (!in_memory) {
    const std::string text =
        format::Text("('You do not have room to create',I3,' new variables')", count);
    if (!path) FailConversion(engine, text);
    ReportNumberedMessage(engine, Message::ChoiceConversionFault, text);
  }
  // The counts must agree exactly, because LongColumns, ReplaceData and ReportConversion all pair
  // a name with its column by position alone.
  if (names->size() != count) {
    FailConversion(engine,
                   format::Text("('Names=List gave',I3,' names. Needed #lhs+',I3,'+#Rh2=',I3)",
                                names->size(), sets, count));
  }
  // A new name must be free both as a variable and as a matrix, and one bad name refuses the whole
  // list.
  for (const std::string& name : *names) {
    if (!CheckNameAvailable(engine, name, NameKind::Variable) ||
        !CheckNameAvailable(engine, name, NameKind::Matrix)) {
      FailConversion(engine, format::Text("('Name in list, ',A8,' is invalid or in use.')", name));
    }
  }
  // The current sample counts, not the whole data area: 100 individuals with 4 alternatives need
  // 400 rows.
  const size_t rows = engine.sample().size() * alternatives;
  // Too few rows stop the command only where no file is asked for; with a path the file is still
  // written and rebuild is left false.
  if (in_memory && !path && data.rows() < rows) {
    Output& out = engine.out();
    const std::string stars(58, '*');
    out.WriteOutputLine(stars);
    out.Line("('The data area has too few rows to create',I7,' obs.')", rows);
    out.WriteOutputLine("You can resubmit the NLCONVERT command with ;File=<...>");
    out.WriteOutputLine("to create a .csv file in the long format that you can");
    out.WriteOutputLine("IMPORT directly without further conversion.");
    out.WriteOutputLine(stars);
    AbandonCommand();
  }
  // The data area is rebuilt only if it has room for both the variables and the rows, whether or
  // not a file is written as well.
  return {.choices = std::move(*choices),
          .names = std::move(*names),
          .path = std::move(path),
          .sets = sets,
          .rows = rows,
          .rebuild = in_memory && data.rows() >= rows};
}

// The new columns over the current sample: each choice variable as a 0/1 indicator of each
// alternative, each set of attributes as one variable, and each characteristic repeated.
std::vector<Vector> LongColumns(Engine& engine, const VariableOptions& variables,
                                const Conversion& conversion) {
  const TermList& lhs = variables.lhs;
  const size_t alternatives = conversion.choices.size();
  const size_t individuals = engine.sample().size();
  // Entry i of these columns belongs to individual i of the sample. They must be gathered while
  // the old variables and the old sample are still in place, so before ReplaceData.
  const std::vector<SharedColumn> choice_columns = GatherTerms(engine, lhs);
  const std::vector<SharedColumn> attribute_columns = GatherTerms(engine, variables.rhs);
  const std::vector<SharedColumn> characteristic_columns = GatherTerms(engine, variables.rh2);
  std::vector<Vector> columns(conversion.names.size(), Vector(conversion.rows));
  for (size_t i = 0; i < individuals; ++i) {
    for (size_t l = 0; l < lhs.size(); ++l) {
      // The fraction is dropped, so 2.7 counts as 2. With 3 alternatives a code of 2 gives 0, 1, 0
      // over the rows of the individual, and a code outside 1 to 3 gives zeros in all of them.
      const double chosen = std::trunc(choice_columns[l][i]);
      for (size_t j = 0; j < alternatives; ++j) {
        columns[l][i * alternatives + j] = chosen == static_cast<double>(j + 1) ? 1 : 0;
      }
    }
    // ;Rhs is read set by set, with the alternatives in order within each. With 3 alternatives,
    // set a = 1 and alternative j = 2 take variable 5 counted from 0, and for individual i = 2 the
    // value goes to row 2 * 3 + 2 = 8.
    for (size_t a = 0; a < conversion.sets; ++a) {
      for (size_t j = 0; j < alternatives; ++j) {
        columns[lhs.size() + a][i * alternatives + j] = attribute_columns[a * alternatives + j][i];
      }
    }
    // The characteristics follow the choices and the sets in the column order, and one value fills
    // every row of the individual.
    for (size_t h = 0; h < characteristic_columns.size(); ++h) {
      for (size_t j = 0; j < alternatives; ++j) {
        columns[lhs.size() + conversion.sets + h][i * alternatives + j] =
            characteristic_columns[h][i];
      }
    }
  }
  return columns;
}

// The new columns as a CSV file, with the names on its first line.
void WriteLongFile(Engine& engine, const Conversion& conversion,
                   const std::vector<Vector>& columns) {
  const std::string& path = *conversion.path;
  const std::vector<std::string>& names = conversion.names;
  std::optional<format::ReplacingFile> file = format::ReplacingFile::Open(path);
  if (!file) FailToOpenFile(engine, path);
  std::string header;
  for (size_t v = 0; v < names.size(); ++v) header += (v > 0 ? "," : "") + names[v];
  // Holds whether every line so far was written.
  bool sound = file->WriteLine(header);
  Vector values(columns.size());
  for (size_t r = 0; r < conversion.rows; ++r) {
    for (size_t v = 0; v < columns.size(); ++v) values[v] = columns[v][r];
    // The write stands before the test, so that the loop goes on after a failure while an earlier
    // failure is still remembered.
    sound = file->WriteLine(CsvLine(values)) && sound;
  }
  // Commit is not tried once a line has failed.
  if (!sound || !file->Commit()) {
    Fail(engine, Message::WriteFault, "Error in WRITE operation. Check list, format or file.");
  }
}

// The new variables in the data area, over a sample of all their rows; with ;Clear, in place of
// every old one.
void ReplaceData(Engine& engine, bool clear, const Conversion& conversion,
                 std::vector<Vector> columns) {
  DataAreaState& data = engine.data();
  if (clear) {
    // The ids are copied first, so that the list handed to the sweep does not depend on the table
    // that it deletes from.
    const std::vector<VariableId> old_variables(data.variables().begin(), data.variables().end());
    SweepNameTables(engine, old_variables);
  }
  // Variables are added in the order of the names, and each column is moved out, so the columns
  // cannot be used after this.
  for (size_t v = 0; v < columns.size(); ++v) {
    const VariableId id = data.Add(conversion.names[v]);
    data.SetColumn(id, std::move(columns[v]));
  }
  // Never lowered, as variables kept without ;Clear may fill more rows than the new ones.
  data.set_filled_rows(std::max(data.filled_rows(), conversion.rows));
  // The old sample picked rows of individuals, which mean nothing for the new layout; the new one
  // is rows 0 to rows - 1.
  engine.sample() = Sample::Range(0, conversion.rows);
}

// The names of the old variables, which the report gives after ;Clear has deleted them.
struct OldNames {
  // The three lists keep the order of the command, by which the report matches them to the new
  // names.
  std::vector<std::string> lhs;
  std::vector<std::string> rhs;
  std::vector<std::string> rh2;
};

// Takes its old names from the copy and its new ones from the conversion, so it reads nothing from
// the data area and works the same whether or not that was rebuilt.
void ReportConversion(Engine& engine, bool clear, const Conversion& conversion,
                      const OldNames& old) {
  const std::vector<std::string>& names = conversion.names;
  const size_t alternatives = conversion.choices.size();
  const size_t sets = conversion.sets;
  const size_t choice_count = old.lhs.size();
  Output& out = engine.out();
  const std::string equals(65, '=');
  const std::string dashes(65, '-');
  out.Blank();
  out.WriteOutputLine(equals);
  out.WriteOutputLine("Data Conversion from One Line Format for TARNEX");
  // ;Clear takes effect only in ReplaceData, so without a rebuild the old data are still there and
  // this is not said.
  if (clear && conversion.rebuild)
    out.WriteOutputLine("Original data were cleared. This is now the whole data set.");
  out.Line("('The new data set contains',I7,' observations.')", conversion.rows);
  if (conversion.path) {
    out.WriteOutputLine("The data were written in CSV format in file");
    out.WriteOutputLine(*conversion.path);
  }
  if (!conversion.rebuild) {
    out.WriteOutputLine("The new data set could not be recreated in memory");
    out.WriteOutputLine("The CSV file can be IMPORTED directly for analysis.");
  }
  out.WriteOutputLine(equals);
  out.Line("('Choice set in new data set has ',I2,' choices:')", alternatives);
  WriteNames(out, conversion.choices);
  out.WriteOutputLine(dashes);
  out.Line("('There were',I3,' choice variables coded 1,...,',I2,' converted to binary')",
           choice_count, alternatives);
  for (size_t l = 0; l < choice_count; ++l) {
    out.Line("('Old variable = ',A8,', New variable = ',A8)", old.lhs[l], names[l]);
  }
  if (sets > 0) {
    out.WriteOutputLine(dashes);
    out.Line("('There were',I3,' sets of variables on attributes converted.  Each')", sets);
    out.Line("('set of',I3,' variables is converted to one new variable')", alternatives);
    for (size_t a = 0; a < sets; ++a) {
      out.Line("('New Attribute variable ',A8,' is constructed from')", names[choice_count + a]);
      // The slice of set a: with 3 alternatives, a = 1 gives old variables 3 to 5 counted from 0,
      // the same ones that LongColumns read.
      WriteNames(out, std::vector<std::string>(
                          old.rhs.begin() + static_cast<ptrdiff_t>(a * alternatives),
                          old.rhs.begin() + static_cast<ptrdiff_t>((a + 1) * alternatives)));
    }
  }
  if (!old.rh2.empty()) {
    out.WriteOutputLine(dashes);
    out.Line("('There were',I3,' characteristics that are the same for all choices.')",
             old.rh2.size());
    for (size_t h = 0; h < old.rh2.size(); ++h) {
      out.Line("('Old variable = ',A8,', New variable = ',A8)", old.rh2[h],
               names[choice_count + sets + h]);
    }
  }
  out.WriteOutputLine(equals);
}

}  // namespace

void RunChoiceDataConversion(Engine& engine, const ModelOptions& options) {
  const bool clear = options.discrete_choice->clear;
  const VariableOptions& variables = options.variables;
  const Conversion conversion = CheckConversion(engine, options);
  std::vector<Vector> columns = LongColumns(engine, variables, conversion);
  // The file is written before the data area is touched, both because ReplaceData takes the
  // columns away and so that a failed write leaves the old data as they were.
  if (conversion.path) WriteLongFile(engine, conversion, columns);
  const DataAreaState& data = engine.data();
  // Must be read before ReplaceData, which with ;Clear deletes the variables that these terms
  // name.
  const OldNames old{.lhs = TermNames(data, variables.lhs),
                     .rhs = TermNames(data, variables.rhs),
                     .rh2 = TermNames(data, variables.rh2)};
  if (conversion.rebuild) ReplaceData(engine, clear, conversion, std::move(columns));
  ReportConversion(engine, clear, conversion, old);
}

}  // namespace rorode
