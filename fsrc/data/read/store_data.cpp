/*
 * Puts a table that has been read into the data area or into a matrix, and brings names, labels,
 * sample and trace up to date. StoreData first packs the tags into their column and reports text
 * read as missing, while the table is still whole. It then takes one of three paths: a matrix, new
 * variables (repeated over groups if need be), or rows appended to variables matched by name or
 * position. The paths for new variables move columns and labels out of the table, so these cannot
 * be used afterwards. Tags are installed last, since they need the stored variable and the sample.
 */
#include "data/read/store_data.h"

#include <algorithm>

#include "common/data_area.h"
#include "common/data_tables.h"
#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/output.h"
#include "common/sample.h"
#include "common/text.h"
#include "data/sample_commands.h"

namespace rorode {
namespace {

constexpr std::string_view kReplacedName = "('Warning: Name ',A8,1X,A10,'. Replaced with ',A8)";

std::string CleanName(std::string name) {
  // A bracketed name belongs to a tags column and keeps its brackets; any other loses all but
  // letters, digits and underscores, so that GDP (US) becomes GDPUS.
  if (name.starts_with('[') && name.ends_with(']')) return name;
  std::erase_if(name, [](char c) { return !IsLetter(c) && !IsDigit(c) && c != '_'; });
  return name;
}

// X and the number of the next variable, or the first higher number that clashes with nothing.
std::string SpareName(Engine& engine, const std::vector<std::string>& reserved) {
  // The names of all columns are reserved, so that a spare name does not take one that a later
  // column brings. With four variables and a file that has a column X5, the search starts at X5
  // and gives X6 if that is free.
  for (std::size_t number = engine.data().variable_count() + 1;; ++number) {
    const std::string name = "X" + std::to_string(number);
    if (!engine.data().Find(name) && std::ranges::count(reserved, name) == 0 &&
        !FindNameObjection(engine, name, NameKind::Variable)) {
      return name;
    }
  }
}

// Whether a column may take `name`. A name taken by another kind of object is shown as a warning:
// the column is read all the same, under a spare name.
bool IsFreeForColumn(Engine& engine, std::string_view name) {
  const std::optional<NameObjection> objection =
      FindNameObjection(engine, name, NameKind::Variable);
  if (objection) ReportWarning(engine, objection->message, objection->text);
  return !objection;
}

// Adds the variable of one column, under a spare name if its own will not do.
VariableId AddVariable(Engine& engine, const ReadOptions& options, const NamedData& data,
                       std::size_t column) {
  const std::string& given = data.names[column];
  std::string name = CleanName(given);
  const bool is_tags = options.tags && name.starts_with('[');
  // The name must pass both as given and as cleaned, so cleaning alone does not rescue a bad name.
  // Names that fail validation never reach IsFreeForColumn and cause no second warning. A tags
  // name is exempt because of its brackets.
  const bool is_valid =
      is_tags || (ValidateNewName(given) && ValidateNewName(name) &&
                  IsFreeForColumn(engine, given) && IsFreeForColumn(engine, name));
  // A valid name can still belong to a variable that exists, perhaps one added from an earlier
  // column of the same file. The warning tells the two cases apart.
  if (!is_valid || engine.data().Find(name)) {
    name = SpareName(engine, data.names);
    const bool appends = options.destination == ReadDestination::RowsByName;
    ReportWarning(engine,
                  appends    ? Message::ReadAppendNameReplaced
                  : is_valid ? Message::ReadNameInUseReplaced
                             : Message::ReadInvalidNameReplaced,
                  format::Text(kReplacedName, given, is_valid ? "was in use" : "is invalid", name));
  }
  return engine.data().Add(name);
}

void PackTags(NamedData& data) {
  for (const DataTable::Tag& tag : data.table.tags) {
    // A tag beyond the rows of the table has no cell to go into.
    if (tag.row >= data.table.rows) continue;
    data.table.columns[*data.tags_column][tag.row] = PackNameToNumber(tag.text);
  }
}

// The tags variable becomes the first, and every row is put in one group.
void InstallTags(Engine& engine, const NamedData& data) {
  DataAreaState& area = engine.data();
  const std::string& name = data.names[*data.tags_column];
  const std::optional<VariableId> variable = area.Find(name);
  if (!variable) return;
  area.SwapPlaces(*variable, area.variables().front());
  engine.table<ObservationTagTable>().names[0] = name;
  if (const auto groups = FindOrAddVariable(engine, kGroupSetVariable)) {
    area.Fill(*groups, engine.sample(), 1.0);
  }
}

// Values a,b with sizes 2,3 become a,a,b,b,b. There must be a size for each value; a size beyond
// the last value is not used.
template <class Values>
std::vector<typename Values::value_type> RepeatOverGroups(const Values& values,
                                                          const std::vector<std::size_t>& sizes) {
  std::vector<typename Values::value_type> repeated;
  for (std::size_t g = 0; g < values.size(); ++g)
    repeated.insert(repeated.end(), sizes[g], values[g]);
  return repeated;
}

// Text in a column of numbers, such as yes and no, is read as missing; the user is told which.
void ReportTextReadAsMissing(Engine& engine, const NamedData& data) {
  const std::vector<TextCells>& cells = data.table.text_cells;
  // Says nothing at all unless some column had such text.
  if (std::ranges::all_of(cells, [](const TextCells& c) { return c.count == 0; })) return;
  ReportWarning(engine, Message::TextReadAsMissing,
                "Fields that are not numbers were read as missing values:");
  for (std::size_t j = 0; j < cells.size() && j < data.names.size(); ++j) {
    if (cells[j].count == 0) continue;
    // Shows the first offending text of the column, cut to 40 characters.
    engine.out().Line("(A8,I10,' fields, such as ',A)", data.names[j], cells[j].count,
                      "\"" + cells[j].first.substr(0, 40) + "\"");
  }
}

void TraceConversions(Engine& engine, const DataTable& table) {
  if (table.missing_converted == 0) return;
  engine.out().trace().Line("(I10,' missing values converted to ',D16.10)", table.missing_converted,
                            engine.data().missing().code);
}

void SetSampleToFilledRows(Engine& engine) {
  engine.sample() = Sample::Range(0, engine.data().filled_rows());
  engine.out().trace().Line("('SAMPLE set to observations 1 to',I8)", engine.sample().size());
}

void StoreNewVariables(Engine& engine, const ReadOptions& options, NamedData& data) {
  DataAreaState& area = engine.data();
  DataTable& table = data.table;
  // Has to be taken before the loop, because AddVariable raises the number of variables.
  const bool is_first = area.variable_count() == 0;
  const bool by_groups = options.destination == ReadDestination::Groups;
  for (std::size_t j = 0; j < table.columns.size(); ++j) {
    ReadColumn& column = table.columns[j];
    if (by_groups) {
      // Each record is spread over the rows of its group, so the new column lines up with the
      // variables already there.
      area.SetColumn(AddVariable(engine, options, data, j),
                     RepeatOverGroups(column, options.group_sizes));
    } else {
      area.SetReadColumn(AddVariable(engine, options, data, j), std::move(column),
                         table.moderate_rows);
    }
  }
  // A short file does not reduce the filled rows. With groups the table has one row per group: 20
  // records for 100 filled rows leave the count at 100.
  area.set_filled_rows(std::max(area.filled_rows(), table.rows));
  // The first read replaces the labels even if it brings none, which clears old ones. Later reads
  // leave them alone unless they bring labels or ask for them.
  if (is_first || options.label_field || !table.labels.empty()) {
    if (by_groups) table.labels = RepeatOverGroups(table.labels, options.group_sizes);
    // The smaller of the two sizes is used so that this can cut the labels but never add empty
    // ones.
    table.labels.resize(std::min(table.labels.size(), kMaxLabelledRows));
    engine.table<ObservationLabels>() = {std::move(table.labels), data.label_heading};
  }

  ExecutionTrace& trace = engine.out().trace();
  if (is_first) {
    SetSampleToFilledRows(engine);
  } else {
    trace.Line("('Sample was not reset.')");
  }
  TraceConversions(engine, table);
  trace.Line("('There are',I4,' variables in the data work area.')", area.variable_count());
  if (area.RowsToLastValue() > 0) return SampleAllRows(engine);
  // A file of empty fields gives rows of missing values, which stay the sample: SAMPLE;ALL would
  // take every row of the data area.
  ReportWarning(engine, Message::SampleHasNoValidData,
                format::Text("('No valid data found in sample=1 to',I6)", area.filled_rows()));
  ResetSampleVariable(engine);
}

// Gives one target per column, in the order of the columns, and no variable twice.
std::vector<VariableId> MatchByName(Engine& engine, const ReadOptions& options,
                                    const NamedData& data) {
  DataAreaState& area = engine.data();
  // Counts the names without a variable first, so that an append that plainly does not fit fails
  // before it has added anything.
  const auto unmatched = std::ranges::count_if(
      data.names, [&](const std::string& name) { return !area.Find(CleanName(name)); });
  if (!area.HasRoomFor(static_cast<std::size_t>(unmatched))) {
    Fail(engine, Message::AppendTooManyVariables);
  }
  std::vector<VariableId> targets;
  for (std::size_t j = 0; j < data.names.size(); ++j) {
    std::optional<VariableId> target = area.Find(CleanName(data.names[j]));
    // One is never written to, and a name that comes twice gets a new variable the second time:
    // with A existing, columns A,A go to A and to a variable under a spare name.
    if (!target || target == VariableId::One || std::ranges::count(targets, *target) > 0) {
      // Checked again because columns that found One or a variable already taken were not in the
      // count above.
      if (!area.HasRoomFor(1)) Fail(engine, Message::AppendTooManyVariables);
      ReportWarning(
          engine, Message::ReadVariableCreated,
          format::Text("('No match found for ',A8,'. Creating a new variable.')", data.names[j]));
      target = AddVariable(engine, options, data, j);
    }
    targets.push_back(*target);
  }
  return targets;
}

// Five columns with three variables give three targets and a warning about the last two.
// AppendRows goes through the targets, so the columns left over are not stored.
std::vector<VariableId> MatchByPosition(Engine& engine, std::size_t columns) {
  const std::span<const VariableId> variables = engine.data().variables();
  if (columns > variables.size()) {
    ReportWarning(engine, Message::ReadVariablesDoNotFit,
                  format::Text("('The last',I3,' variables specified would not fit')",
                               columns - variables.size()));
  }
  return {variables.begin(), variables.begin() + std::min(columns, variables.size())};
}

void AppendRows(Engine& engine, const ReadOptions& options, const NamedData& data) {
  DataAreaState& area = engine.data();
  // The new rows begin right after the filled ones. With 100 rows filled and 20 read they are rows
  // 101 to 120, and the trace gives 121 as the pointer.
  const Sample rows = Sample::Range(area.filled_rows(), data.table.rows);
  // All targets are settled before any value is written, so a failure in matching leaves the
  // existing rows as they were.
  const std::vector<VariableId> targets = options.destination == ReadDestination::RowsByName
                                              ? MatchByName(engine, options, data)
                                              : MatchByPosition(engine, data.names.size());
  for (std::size_t j = 0; j < targets.size(); ++j) {
    area.Scatter(targets[j], rows, data.table.columns[j]);
  }
  area.set_filled_rows(rows.row_limit());

  ExecutionTrace& trace = engine.out().trace();
  trace.Line("(I2,' variables appended. Pointer is now at ',I7)", targets.size(),
             area.filled_rows() + 1);
  if (!options.extends_sample) trace.Line("('Sample was not reset.')");
  TraceConversions(engine, data.table);
  if (!options.extends_sample) return;
  SetSampleToFilledRows(engine);
  ResetSampleVariable(engine);
}

void StoreMatrix(Engine& engine, const ReadOptions& options, DataTable& table) {
  // The matrix gets the number of rows the command asked for, not the number found in the file;
  // the missing value code is there for cells without data.
  table.Resize(options.records.value_or(table.rows), engine.data().missing().code);
  Matrix matrix(table.rows, table.columns.size());
  for (std::size_t i = 0; i < table.rows; ++i) {
    // The table is held by columns, hence the swapped indexes.
    for (std::size_t j = 0; j < table.columns.size(); ++j) matrix(i, j) = table.columns[j][i];
  }
  if (!StoreNamedMatrix(engine, options.matrix, std::move(matrix))) AbandonCommand();
  engine.out().trace().Line("('Matrix ',A8,' created with',I5,' rows and',I5,' columns.')",
                            options.matrix, table.rows, table.columns.size());
}

}  // namespace

void StoreData(Engine& engine, const ReadOptions& options, NamedData data) {
  // Must come before the columns are moved into the data area or copied into the matrix.
  PackTags(data);
  ReportTextReadAsMissing(engine, data);
  switch (options.destination) {
    case ReadDestination::Matrix:
      // Returns at once: a matrix needs neither a tags variable nor the check of data values
      // below.
      return StoreMatrix(engine, options, data.table);
    case ReadDestination::NewVariables:
    case ReadDestination::Groups:
      StoreNewVariables(engine, options, data);
      break;
    case ReadDestination::RowsByName:
    case ReadDestination::RowsByPosition:
      AppendRows(engine, options, data);
  }
  // The list of tags is still there, as storing moves only columns and labels out of the table.
  if (!data.table.tags.empty()) InstallTags(engine, data);
  WarnBoundedDataValues(engine);
}

}  // namespace rorode
