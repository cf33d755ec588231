/*
 * Turns the words after the program's name into a CommandLine and supplies the texts behind
 * --help. ParseCommandLine walks the words once, from left to right, and a later option overwrites
 * what an earlier one set. A word that does not fit ends the parse with a UsageError, which the
 * caller has to report.
 */
#include "console/command_line.h"

#include <charconv>
#include <utility>

#include "common/data_area.h"
#include "res/help_pages.h"

namespace rorode {
namespace {

size_t CellCount(std::string_view text) {
  size_t cells = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), cells);
  // from_chars stops at the first character that is not a digit, so "5000x" leaves `end` short of
  // the text's end and is refused, as are a sign, an empty text and a number too big for size_t.
  if (error != std::errc() || end != text.data() + text.size() || cells < kMaxVariables) {
    throw UsageError("--cells takes a whole number of at least 900");
  }
  return cells;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> words) {
  CommandLine arguments;
  bool has_input = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Moves the loop on to the option's value, so that it is not read as an option itself; `word`
    // still names the option for the error.
    const auto value = [&] {
      if (++i == words.size()) throw UsageError(word + " needs a value");
      return words[i];
    };
    if (word == "--help" || word == "-h") {
      arguments.action = CommandLine::Action::ShowHelp;
      // The topic is optional: in "--help --trace x" the next word starts with a dash and is left
      // for the loop.
      if (i + 1 < words.size() && !words[i + 1].starts_with('-')) arguments.help_topic = value();
    } else if (word == "--version") {
      arguments.action = CommandLine::Action::ShowVersion;
    } else if (word == "--trace") {
      arguments.trace_file = value();
    } else if (word == "--plots") {
      arguments.plot_folder = value();
    } else if (word == "--cells") {
      arguments.cells = CellCount(value());
    } else if (word.size() > 1 && word.starts_with('-')) {
      throw UsageError("unknown option " + word);
    } else if (std::exchange(has_input, true)) {
      // "-" counts as an input too, so "- model.vsc" ends here.
      throw UsageError("only one command file can be run");
    } else if (word != "-") {
      arguments.file = word;
    }
  }
  return arguments;
}

std::string_view HelpText() {
  return R"(usage: rorode [OPTION]... [FILE]

Runs the commands in FILE. Without FILE, or with "-", reads them from standard input.

  --cells N     the size of the data area, in cells (default 90000000)
  --plots DIR   write plots into DIR and not into the current folder
  --trace FILE  write the execution trace to FILE
  --version     show the version
  --help        show this text
  --help NAME   show the page of a command, such as REGRESS

Ctrl-C stops the run; at the prompt, STOP or Ctrl-D leaves the program.
Exit status: 0 if all went well, 1 after an error or a failed estimation,
2 for bad usage or a file that cannot be read.
)";
}

std::string_view HelpPageText(std::string_view topic) {
  if (const auto page = FindCommandPage(topic)) return page->markdown;
  std::string topics;
  for (const HelpPage& page : HelpPages()) (topics += ' ') += page.topic;
  throw UsageError("there is no page on " + std::string(topic) + "; the pages are" + topics);
}

}  // namespace rorode
