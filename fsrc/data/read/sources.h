// From the options of a READ to a table with names, which is known to have room.
#pragma once

#include <string>
#include <vector>

#include "data/read/read_options.h"
#include "data/readers/data_table.h"
#include "data/readers/line_source.h"

namespace rorode {

struct NamedData {
  DataTable table;
  std::vector<std::string> names;  // as the file or the command gave them: not yet checked
  std::string label_heading;
  std::optional<std::size_t> tags_column;
};

NamedData ReadTextData(Engine& engine, const ReadOptions& options, LineSource& lines);
NamedData ReadBinaryData(Engine& engine, const ReadOptions& options);
NamedData ReadForeignData(Engine& engine, const ReadOptions& options);

// Makes `count` names of the given ones. Those that are empty or lacking become X and the number
// that the variable will have.
void CompleteNames(Engine& engine, std::vector<std::string>& names, std::size_t count);

}  // namespace rorode
