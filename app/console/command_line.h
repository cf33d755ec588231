// The command line of the console program.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/engine.h"

namespace rorode {

struct CommandLine {
  enum class Action { Run, ShowHelp, ShowVersion };

  Action action = Action::Run;
  std::optional<std::string> file;  // nothing for standard input
  std::optional<std::string> trace_file;
  std::string plot_folder;  // empty for the current one
  std::size_t cells = kDefaultDataCells;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `words` leaves out the program's name.
CommandLine ParseCommandLine(std::span<const std::string> words);

std::string_view HelpText();

}  // namespace rorode
