/*
 * Reads commands and answers a line at a time, through readline when commands are typed at a
 * terminal and with getchar otherwise. Standard output is flushed before a prompt, so that the
 * results before it are seen first.
 */
#include "console/terminal.h"

#include <editline/readline.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace rorode {

std::optional<std::string> ReadInputLine(std::string_view prompt) {
  if (!prompt.empty()) {
    std::fflush(stdout);
    std::fwrite(prompt.data(), 1, prompt.size(), stderr);
  }
  std::string line;
  int c = 0;
  while ((c = std::getchar()) != EOF && c != '\n') line += static_cast<char>(c);
  // An interrupted read sets the error flag, which would stay set and make later lines count as
  // interrupted too.
  const bool interrupted = std::ferror(stdin) != 0;
  if (interrupted) std::clearerr(stdin);
  // A last line without a line feed is still returned.
  if (interrupted || (c == EOF && line.empty())) return std::nullopt;
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

StandardInput::StandardInput() : is_terminal_(isatty(STDIN_FILENO) != 0) {}

namespace {

// A line typed at a terminal, with line editing and the history of the lines before it.
std::optional<std::string> EditedLine(const char* prompt) {
  std::fflush(stdout);
  const std::unique_ptr<char, decltype(&std::free)> typed(readline(prompt), &std::free);
  if (!typed) return std::nullopt;
  std::string line(typed.get());
  if (!line.empty()) add_history(line.c_str());
  return line;
}

}  // namespace

std::optional<std::string> StandardInput::NextLine(Expecting expecting) {
  if (!is_terminal_) return ReadInputLine("");
  return EditedLine(expecting == Expecting::Command ? "|-> " : "    ");
}

}  // namespace rorode
