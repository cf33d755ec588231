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
  std::optional<std::string> help_topic;  // --help NAME: the page of a command
  std::optional<std::string> file;        // nothing for standard input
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

// The page of docs/commands on a command or topic, found by its name or the first four or more
// letters of it, in either case: "REGRESS", "regr", "2sls". Throws UsageError if there is none.
std::string_view HelpPageText(std::string_view topic);

}  // namespace rorode
