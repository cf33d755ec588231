/*
 * Turns the text of a command into a ReadOptions, and later ties the names in ;TAGS and ;RECODE to
 * columns. The work has two stages because those names can be looked up only when the names of the
 * columns are known. OptionParser does the first stage in a fixed order, as each step relies on
 * what earlier ones put into the shared options. ResolveTextRules does the second and also renames
 * the tags column in the caller's list. A specification that cannot be used ends the command
 * through Fail, so the code after such a check relies on it having passed.
 */
#include "data/read/read_options.h"

#include <algorithm>
#include <cmath>

#include "common/command.h"
#include "common/data_area.h"
#include "common/engine.h"
#include "common/messages.h"
#include "common/names.h"
#include "common/scanning.h"
#include "common/text.h"
#include "data/read/capacity.h"
#include "format/format.h"

namespace rorode {
namespace {

using Kind = DataFileKind;
using Destination = ReadDestination;

// A longer format is refused as a syntax error.
constexpr std::size_t kMaxFormatLength = 400;
// Recodings after the tenth variable are not looked at.
constexpr std::size_t kMaxRecodedVariables = 10;
// Pairs after the tenth are still checked for errors but are not kept.
constexpr std::size_t kMaxRecodePairs = 10;
constexpr std::size_t kTagsNameLength = 6;

struct KindName {
  std::string_view format;     // how ;FORMAT= begins
  std::string_view extension;  // how the file's extension begins
  Kind kind;
};
// Both texts are beginnings: XLS also covers a file ending in .xlsx, and WK covers .wks and .wk1.
// No two entries can match the same word, so their order does not matter.
constexpr KindName kKindNames[] = {{"CS", "CSV", Kind::Csv},      {"TS", "TSV", Kind::Tsv},
                                   {"WK", "WK", Kind::Worksheet}, {"XL", "XLS", Kind::Workbook},
                                   {"DI", "DIF", Kind::Dif},      {"ST", "DTA", Kind::Stata},
                                   {"EV", "WF1", Kind::EViews}};

// Serves for one command. It keeps a view of the command's text, so the command must outlive it;
// the options hold strings of their own and may be kept longer.
class OptionParser {
 public:
  OptionParser(Engine& engine, const Command& command)
      : engine_(engine), data_(engine.data()), text_(command.text) {
    // With an empty data area APPEND and MERGE are neither appending nor merging: they read new
    // variables as READ does.
    const bool has_data = data_.variable_count() > 0;
    appending_ = has_data && command.number == CommandNumber::Append;
    merging_ = has_data && command.number == CommandNumber::Merge;
    options_.import = command.number == CommandNumber::Import;
    if (const auto path = Value("FILE")) options_.path = Unquote(*path);
    options_.names = FindOptionKeyword(text_, "NAME");
    options_.tags = Value("TAGS");
    options_.recode = FindOptionKeyword(text_, "RECO");
    options_.by_variables = Has("BYVA");
  }

  // The kind comes first because the destination depends on whether the file is foreign. The
  // destination precedes labels and counts, which are judged by it, and the counts precede groups
  // and binary layout, which use them. Foreign files skip counts and layout, as they bring their
  // own.
  ReadOptions Parse() {
    ParseMissingValue();
    ParseKind();
    ParseDestination();
    ParseLabels();
    if (to_matrix() && options_.by_variables) {
      Fail(engine_, Message::ReadMatrixNotRearranged,
           "Use matrix transpose to rearrange matrix after READ");
    }
    // Checked before the file is opened: with 500 rows in the data area and 500 filled, not one
    // record could be appended.
    if (options_.destination == Destination::RowsByName && data_.filled_rows() >= data_.rows()) {
      Fail(engine_, Message::AppendTooFewRows);
    }
    if (!options_.is_foreign()) ParseCounts();
    ParseGroups();
    if (!options_.is_foreign()) ParseLayout();
    // A member is not moved by a plain return, so this avoids a copy. The parser is of no use
    // afterwards.
    return std::move(options_);
  }

 private:
  bool Has(std::string_view keyword) const { return HasOption(text_, keyword); }
  std::optional<std::string_view> Value(std::string_view keyword) const {
    return FindOptionValue(text_, keyword);
  }
  bool to_matrix() const { return options_.destination == Destination::Matrix; }

  // A word that gives no integer counts as 0, so it is turned away together with zero and negative
  // numbers.
  std::optional<std::size_t> Positive(std::string_view word) const {
    const int value = ResolveInteger(engine_, word).value_or(0);
    return value > 0 ? std::optional<std::size_t>(value) : std::nullopt;
  }

  // The first of the keywords that is given.
  std::optional<std::size_t> Count(std::initializer_list<std::string_view> keywords,
                                   Message if_bad) const {
    // The first keyword present decides. If its value is bad the command fails, even if a later
    // keyword has a good one: NOBS=0;NREC=50 is an error, not 50 records.
    for (const std::string_view keyword : keywords) {
      if (!Has(keyword)) continue;
      if (const auto count = Positive(Value(keyword).value_or(""))) return count;
      Fail(engine_, if_bad);
    }
    return std::nullopt;
  }

  void ParseMissingValue() {
    const auto word = Value("MISSINGVALUE=");
    // A word that cannot be resolved leaves the missing value as it is, without a message.
    if (const auto code = word ? ResolveExpressionOperand(engine_, *word) : std::nullopt) {
      ReportMissingValueChange(engine_, *code, MissingValueChange::ByRead);
    }
  }

  void ParseKind() {
    const std::string_view format = Value("FORMAT=").value_or("");
    for (const KindName& name : kKindNames) {
      if (format.starts_with(name.format)) options_.kind = name.kind;
    }
    // Searching for the slash as well keeps a dot in a folder's name from passing for an
    // extension: in my.dir/data the last hit is the slash, so there is no extension.
    const std::size_t dot = options_.path ? options_.path->find_last_of("./") : std::string::npos;
    // A foreign kind given by ;FORMAT stands whatever the file is called. Text kinds do not: with
    // FORMAT=CSV and a file ending in .xls, the extension wins.
    if (options_.is_foreign() || dot == std::string::npos || (*options_.path)[dot] != '.') return;
    const std::string extension = UpperCaseText(options_.path->substr(dot + 1));
    for (const KindName& name : kKindNames) {
      if (extension.starts_with(name.extension)) options_.kind = name.kind;
    }
  }

  void ParseDestination() {
    // A matrix is settled before appending is considered, so ;MATRIX on an APPEND command reads
    // into the matrix.
    if (const auto name = Value("MATR")) {
      options_.destination = Destination::Matrix;
      options_.matrix = ShortName(*name);
      if (options_.matrix.empty()) Fail(engine_, Message::InvalidName);
      RequireNameAvailable(engine_, options_.matrix, NameKind::Matrix);
      if (options_.names)
        Fail(engine_, Message::ReadLabelsRefused, "Read into a matrix does not allow NAMES=...");
      return;
    }
    // ;APPEND as an option of another command counts for foreign files, and needs variables to
    // append to.
    const bool by_option = options_.is_foreign() && Has("APPE") && data_.variable_count() > 0;
    if (!appending_ && !by_option) return;
    const bool is_sheet = options_.is_foreign() && options_.kind != Kind::Stata;
    // The columns of a sheet go to the variables in order, while those of Stata and text files are
    // matched by name.
    options_.destination = is_sheet ? Destination::RowsByPosition : Destination::RowsByName;
    // Appending from a sheet, or by the option, resets the sample to all filled rows. The APPEND
    // command with a text or Stata file leaves it alone, unless a Stata file comes with the option
    // too.
    options_.extends_sample = is_sheet || by_option;
  }

  void ParseLabels() {
    if (!Has("LABE")) return;
    // Runs before ParseGroups replaces NewVariables by Groups, so labels may be combined with
    // ;GROUP.
    if (options_.destination != Destination::NewVariables) {
      Fail(engine_, Message::ReadLabelsRefused, ";Labels cannot be installed by APPEND.");
    }
    const auto column = Positive(Value("LABE").value_or(""));
    if (!column)
      Fail(engine_, Message::ReadLabelsRefused, "Error in ;LABELS=column. Cannot continue.");
    // The user counts columns from 1, the table from 0: LABELS=1 becomes field 0.
    options_.label_field = *column - 1;
  }

  void ParseCounts() {
    // Outside a matrix the second word just repeats the first, which changes nothing, as Count has
    // already looked for it.
    options_.variables =
        Count({"NVAR", to_matrix() ? "COLS" : "NVAR"}, Message::ReadBadVariableCount);
    // Without any of these the number of variables may stay unknown here, and it is not an error.
    if (!options_.variables && (Has("NOBS") || Has("NAME") || Has("NREC"))) {
      Fail(engine_, Message::ReadBadVariableCount);
    }
    options_.records =
        Count({"NOBS", to_matrix() ? "ROWS" : "NOBS", "NREC"}, Message::ReadBadRecordCount);
    if (!options_.records) {
      if (to_matrix())
        Fail(engine_, Message::ReadMatrixNeedsCount,
             "You must provide ;NOBS=value to read into matrix");
      // Appending needs the number of records beforehand, and so does data arranged by variables.
      // ParseBinaryLayout relies on this when it takes the count without checking it.
      if (appending_ || options_.by_variables) Fail(engine_, Message::ReadBadRecordCount);
      return;
    }
    // NVAR=30 with NOBS=2000 makes 60,000 cells, too many for a matrix, which may have 50,000. New
    // variables are measured against the size of the data area instead.
    const std::size_t cells = options_.variables.value_or(0) * *options_.records;
    if (to_matrix() && cells > kMaxCellsReadIntoMatrix) {
      Fail(engine_, Message::ReadMatrixTooLarge,
           format::Text("('Nobs*Nvar > maximum matrix size of',I7,' cells.')",
                        kMaxCellsReadIntoMatrix));
    }
    if (options_.destination == Destination::NewVariables && cells > data_.cells()) {
      Fail(engine_, Message::ReadTooManyCells,
           format::Text("('READ needs',I8,' cells. NKMAX=',I8,'. Use Project menu.')", cells,
                        data_.cells()));
    }
  }

  void ParseGroups() {
    const std::optional<std::string_view> group = FindOptionKeyword(text_, "GROU");
    if (!group) {
      if (merging_)
        Fail(engine_, Message::MergeRefused, "MERGE command must provide a ;GROUP variable.");
      return;
    }
    if (to_matrix()) Fail(engine_, Message::MergeRefused, "Cannot merge files into a matrix");
    if (data_.variable_count() == 0) {
      Fail(engine_, Message::ReadGroupsRefused, "Cannot merge file, no variables exist yet.");
    }
    if (options_.by_variables)
      Fail(engine_, Message::ReadGroupsRefused, "Cannot merge data arranged By Variables.");
    if (options_.destination != Destination::NewVariables) {
      Fail(engine_, Message::ReadGroupsRefused, "APPEND cannot be used to merge data sets.");
    }
    // Replaces NewVariables, the only destination that gets this far. From here on a record stands
    // for a whole group of existing rows.
    options_.destination = Destination::Groups;
    options_.group_sizes = GroupSizes(After(*group, '='), group->starts_with("GROUP(ID)="));
    // The number of records in a foreign file is not known yet; Tabulate compares it with the
    // groups once the file is open.
    if (options_.is_foreign()) return;
    if (!options_.records)
      Fail(engine_, Message::ReadGroupsRefused, "You must specify NOBS to expand GROUPED data.");
    RequireRecordPerGroup(engine_, options_, *options_.records);
  }

  // Gives the number of rows in each group, in the order of the rows; together they make up the
  // filled rows. The word is tried as a number first and as a variable after that.
  std::vector<std::size_t> GroupSizes(std::string_view word, bool is_identifier) const {
    const std::size_t rows = data_.filled_rows();
    if (const std::optional<int> size = ResolveInteger(engine_, word)) {
      // With 20 filled rows a size of 5 gives four groups of 5, while 6 is refused because it
      // leaves 2 rows over.
      if (*size < 1 || rows % *size != 0) {
        Fail(engine_, Message::ReadGroupsRefused, "Data set is not a multiple of group size");
      }
      return std::vector<std::size_t>(rows / *size, *size);
    }
    const std::optional<VariableId> variable = LookupVariable(engine_, word);
    if (!variable) {
      Fail(engine_, Message::ReadGroupsRefused,
           format::Text("('Did not find your GROUP variable: ',A8)", word));
    }
    const ColumnView column = data_.column(*variable);
    std::vector<std::size_t> sizes;
    // Steps from the first row of one group to the first row of the next. Each size is at least 1,
    // so the loop moves on.
    for (std::size_t row = 0; row < rows; row += sizes.back()) {
      const double value = std::trunc(column[row]);
      if (is_identifier) {
        // A group is a run of equal values, so 7,7,8,8,7 gives sizes 2, 2 and 1: an identifier
        // that comes back later starts a new group.
        std::size_t end = row + 1;
        while (end < rows && std::trunc(column[end]) == value) ++end;
        sizes.push_back(end - row);
      } else if (value >= 1 && value <= static_cast<double>(rows - row)) {
        // Only the first row of a group is read for its count: 3,3,3,2,2 gives sizes 3 and 2. The
        // count may not reach past the last filled row.
        sizes.push_back(static_cast<std::size_t>(value));
      } else {
        Fail(engine_, Message::ReadGroupsRefused,
             format::Text("('Bad group counter=',I2,'. Row=',I6,', group=',I6)",
                          RoundToInteger(value).value_or(-999), row + 1, sizes.size()));
      }
    }
    return sizes;
  }

  void ParseLayout() {
    const std::optional<std::string_view> format = Value("FORMAT=");
    // ;BLANKS takes precedence, and the value of ;FORMAT then describes the blank fields instead
    // of a layout.
    if (Has("BLAN")) {
      if (!Has("FORM")) Fail(engine_, Message::ReadBlanksNeedsFormat);
      options_.blank_fields = ParseBlankFields(format.value_or(""));
    } else if (format && options_.kind == Kind::Text) {
      // The order matters: BIN is recognized first, then a format that ends in a parenthesis, such
      // as (5F8.2), then a last digit from 1 to 5, which is the number of format lines.
      if (format->starts_with("BIN")) {
        ParseBinaryLayout();
      } else if (format->ends_with(')') && format->size() <= kMaxFormatLength) {
        options_.format = *format;
      } else if (!format->empty() && IsOneOf(format->back(), "12345")) {
        options_.format_lines = static_cast<std::size_t>(format->back() - '0');
      } else {
        Fail(engine_, Message::ReadFormatSyntax);
      }
    }
    // A label column works with free format alone. Binary files do not fail here, because
    // ParseBinaryLayout has dropped the label field.
    if (options_.label_field && (options_.blank_fields || options_.by_variables ||
                                 !options_.format.empty() || options_.format_lines > 0)) {
      ReportNumberedMessage(engine_, Message::ReadFileLayoutRefused,
                            "ByVar,;FORMAT and ;Blanks not supported with Labels=j");
      Fail(engine_, Message::ReadBadRecordCount);
    }
  }

  void ParseBinaryLayout() {
    if (to_matrix())
      Fail(engine_, Message::ReadBinaryIntoMatrix, "Cannot rearrange a binary file into a matrix.");
    if (!options_.variables) Fail(engine_, Message::ReadBadVariableCount);
    options_.kind = Kind::Binary;
    options_.label_field.reset();
    BinaryLayout& layout = options_.binary;
    // Single precision is the default and also wins if both words are given.
    layout.double_precision = Has("DOUB") && !Has("SING");
    // A record holds one value per variable or, when arranged by variables, one value per
    // observation.
    const std::size_t wanted = options_.by_variables ? *options_.records : *options_.variables;
    layout.size = wanted;
    if (!Has("SIZE")) return;
    // A bad size becomes 0. No column fits into that, so the command ends with the message about
    // COLS below.
    layout.size = Positive(Value("SIZE").value_or("")).value_or(0);
    if (layout.size > kMaxValuesPerLine) Fail(engine_, Message::ReadTooManyVariables);
    // If all values of a record are wanted, no columns are listed and COLS is not looked at.
    if (layout.size == wanted) return;
    layout.columns = BinaryColumns(layout.size);
    if (layout.columns.size() != wanted) {
      Fail(engine_, Message::ReadBinaryNeedsColumns,
           "Extract from binary file. You must give COLS=...");
    }
  }

  // None if the list is not one of rising columns and ranges.
  std::vector<std::size_t> BinaryColumns(std::size_t size) const {
    std::vector<std::size_t> columns;
    for (const std::string_view item : Split(Value("COLS").value_or(""), ',')) {
      const bool is_range = Contains(item, "-");
      const std::size_t first = Positive(Before(item, '-')).value_or(0);
      const std::size_t last = is_range ? Positive(After(item, '-')).value_or(0) : first;
      // Refuses a column that is no positive number, one beyond the record, and a range that does
      // not rise, such as 5-5 or 6-4.
      if (first == 0 || last > size || (is_range && last <= first)) return {};
      // Columns must rise from item to item as well, which rules out repeats. COLS=2,4-6 with a
      // size of 10 gives 1,3,4,5 counted from 0, whereas 4,4 gives none.
      if (!columns.empty() && first - 1 <= columns.back()) return {};
      for (std::size_t column = first; column <= last; ++column) columns.push_back(column - 1);
    }
    return columns;
  }

  Engine& engine_;
  const DataAreaState& data_;
  std::string_view text_;
  bool appending_;
  bool merging_;
  ReadOptions options_;
};

std::optional<std::size_t> FindColumn(const std::vector<std::string>& names,
                                      std::string_view word) {
  // Compares the shortened word with each name after its blanks are squeezed; if a name occurs
  // twice, the first column is found.
  const auto found = std::ranges::find(names, ShortName(word), SqueezeBlanks);
  if (found == names.end()) return std::nullopt;
  return static_cast<std::size_t>(found - names.begin());
}

std::vector<Recoding::Pair> ParseRecodePairs(Engine& engine, std::string_view list) {
  std::vector<Recoding::Pair> pairs;
  for (const std::string_view pair : Split(list, ',')) {
    // Catches a missing equals sign as well as a text that is too long, since find then gives
    // npos, which is larger than any width.
    if (pair.find('=') > kRowLabelWidth) {
      Fail(engine, Message::ReadRecodeSyntax, "Expected to find STRING=value in recode. No =");
    }
    const std::optional<double> value = ResolveExpressionOperand(engine, After(pair, '='));
    if (!value)
      Fail(engine, Message::ReadRecodeBadNumber,
           "Invalid number given for recode. Unable to recode");
    if (pairs.size() < kMaxRecodePairs) pairs.push_back({std::string(Before(pair, '=')), *value});
  }
  return pairs;
}

std::vector<Recoding> ParseRecodings(Engine& engine, std::string_view option,
                                     const std::vector<std::string>& names) {
  std::vector<Recoding> recodings;
  // For RECODE(SEX(M=0,F=1),AGE(Y=1)) this leaves SEX(M=0,F=1),AGE(Y=1)). Each round takes a name
  // up to its parenthesis and the pairs up to the closing one. A comma next, as before AGE, means
  // another round; the final parenthesis ends the list.
  std::string_view rest = After(option, '(');
  for (bool more = true; more && recodings.size() < kMaxRecodedVariables;) {
    if (rest.find('(') > kNameLength) {
      Fail(engine, Message::ReadRecodeOrTagsRefused, "RECODE must begin with NAME(...=...,...))");
    }
    if (!Contains(After(rest, '('), ")")) {
      Fail(engine, Message::ReadRecodeSyntax, "Closing parenthesis not found where expected.");
    }
    const std::optional<std::size_t> column = FindColumn(names, Before(rest, '('));
    if (!column)
      Fail(engine, Message::ReadRecodeUnknownVariable,
           "Variable specified for recode is not in NAMES=...");
    rest = After(rest, '(');
    recodings.push_back({*column, ParseRecodePairs(engine, Before(rest, ')'))});
    rest = After(rest, ')');
    more = rest.starts_with(',');
    rest = After(rest, ',');
  }
  return recodings;
}

}  // namespace

ReadOptions ParseReadOptions(Engine& engine, const Command& command) {
  return OptionParser(engine, command).Parse();
}

// The parser calls this with NOBS, and Tabulate with the rows of a foreign file.
void RequireRecordPerGroup(Engine& engine, const ReadOptions& options, std::size_t records) {
  const std::size_t groups = options.group_sizes.size();
  if (records == groups) return;
  Fail(engine, Message::ReadGroupsRefused,
       format::Text(records > groups ? "('Reading',I6,' obs. There are only',I6,' groups')"
                                     : "('Reading only ',I6,' obs into',I6,' groups.')",
                    records, groups));
}

TextRules ResolveTextRules(Engine& engine, const ReadOptions& options,
                           std::vector<std::string>& names) {
  TextRules rules{.missing = engine.data().missing().code, .label_field = options.label_field};
  if (options.tags) {
    rules.tags_column = FindColumn(names, *options.tags);
    if (!rules.tags_column)
      Fail(engine, Message::ReadRecodeOrTagsRefused,
           "Did not find tags name among variables in READ.");
    std::string& name = names[*rules.tags_column];
    // The brackets mark the column as tags for StoreData. TAGS=REGIONS is cut to six characters
    // and becomes [REGION], with a warning.
    name = "[" + options.tags->substr(0, kTagsNameLength) + "]";
    if (options.tags->size() > kTagsNameLength) {
      ReportWarning(engine, Message::ReadRecodeOrTagsRefused,
                    format::Text("('Tags name was too long. Truncated to ',A8)", name));
    }
  }
  // Done after the tags column has its new name, so the lookup sees the bracketed name and not the
  // old one.
  if (options.recode) rules.recodings = ParseRecodings(engine, *options.recode, names);
  return rules;
}

}  // namespace rorode
