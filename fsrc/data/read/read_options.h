// The specifications of READ, IMPORT, APPEND and MERGE.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "data/readers/blank_fields.h"
#include "data/readers/data_table.h"
#include "data/readers/records.h"

namespace rorode {

class Engine;
struct Command;

enum class DataFileKind { Text, Csv, Tsv, Binary, Worksheet, Workbook, Dif, Stata, EViews };

enum class ReadDestination { NewVariables, RowsByName, RowsByPosition, Groups, Matrix };

struct ReadOptions {
  DataFileKind kind = DataFileKind::Text;
  std::optional<std::string> path;  // none: the data follow the command
  bool import = false;

  ReadDestination destination = ReadDestination::NewVariables;
  std::string matrix;
  std::vector<std::size_t> group_sizes;
  bool extends_sample = false;  // appended rows join the sample

  std::optional<std::size_t> variables;
  std::optional<std::size_t> records;
  bool by_variables = false;
  std::optional<std::size_t> label_field;

  // At most one of these says how the records are laid out; with none they are in free format.
  std::string format;
  std::size_t format_lines = 0;
  std::optional<BlankFieldTable> blank_fields;
  BinaryLayout binary;

  // These wait until the columns are known: "NAMES=A,B", "REGION", "RECODE(SEX(M=0,F=1))".
  std::optional<std::string> names;
  std::optional<std::string> tags;
  std::optional<std::string> recode;

  bool is_foreign() const { return kind >= DataFileKind::Worksheet; }
};

ReadOptions ParseReadOptions(Engine& engine, const Command& command);

// Fails unless there is one record for each group.
void RequireRecordPerGroup(Engine& engine, const ReadOptions& options, std::size_t records);

// Finds the columns of ;TAGS and ;RECODE among `names`, and gives the tags column its bracketed
// name.
TextRules ResolveTextRules(Engine& engine, const ReadOptions& options,
                           std::vector<std::string>& names);

}  // namespace rorode
