// Joins the lines of the input into statements, drops the comments, and echoes and traces the rest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kernel/command_source.h"

namespace rorode {

class Engine;

inline constexpr std::size_t kMaxCommandLength = 10'000;

class CommandReader {
 public:
  CommandReader(Engine& engine, CommandSource& source) : engine_(engine), source_(source) {}

  // One command as it was typed, from its verb up to its closing "$", which is left off. Nothing at
  // the end of the input.
  std::optional<std::string> ReadNextCommand();

  // The lines as they stand, for inline data.
  std::optional<std::string> NextDataLine() { return NextLine(CommandSource::Expecting::Data); }
  void PutBack(std::string line) { put_back_ = std::move(line); }

 private:
  std::optional<std::string> NextLine(CommandSource::Expecting expecting);
  std::optional<std::string> NextCommandLine(bool is_first);
  bool IsInBlockComment(std::string_view line);

  Engine& engine_;
  CommandSource& source_;
  std::optional<std::string> put_back_;
  bool in_block_comment_ = false;
};

}  // namespace rorode
