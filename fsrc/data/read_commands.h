// The commands that bring data in, or shape the area that holds them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace rorode {

class Engine;
struct Command;

// READ, IMPORT, APPEND and MERGE. A failure also ends the run, since what follows needs the data.
void RunReadCommand(Engine& engine, const Command& command);

void RunRowsCommand(Engine& engine, const Command& command);
void RunCellsCommand(Engine& engine, const Command& command);

// DATA: the lines that follow, up to ENDDATA, become the codebook.
void ReadInlineData(Engine& engine, const Command& command);

// A free text about the data, which travels with the project: engine.table<Codebook>().
struct Codebook {
  static constexpr std::size_t kMaxLines = 255;
  static constexpr std::size_t kWidth = 80;
  std::vector<std::string> lines;
};

}  // namespace rorode
