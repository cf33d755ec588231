/*
 * Turns lines of input into whole commands. NextCommandLine skips blank lines and comments and
 * echoes what it lets through, Clean strips a line of what does not belong to the command, and
 * ReadNextCommand joins the results until a "$" closes them or the command needs none. Inline data
 * bypasses all this through NextLine, which both ways share, so a line that was put back is seen
 * by whichever reads next.
 */
#include "kernel/command_reader.h"

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/scanning.h"
#include "common/text.h"
#include "kernel/statement.h"

namespace rorode {
namespace {

constexpr std::string_view kEchoMark = "|-> ";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsControl(char c) { return static_cast<unsigned char>(c) < ' ' || c == '\x7F'; }
bool IsAllowed(char c) { return c >= ' ' && c <= '~' && c != '`'; }

std::string WithoutControls(std::string_view line) {
  std::string shown(line);
  for (char& c : shown) {
    if (IsControl(c)) c = ' ';
  }
  return shown;
}

// MXCL takes a block pasted from a spreadsheet: tabs part its columns and end its rows.
void ConvertTabs(std::string& line) {
  // A tab before a blank or at the end of the line becomes "/", any other ",". "1<tab>2<tab>"
  // gives "1,2/", and two tabs in a row give ",," for an empty cell.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\t') line[i] = i + 1 < line.size() && line[i + 1] != ' ' ? ',' : '/';
  }
}

struct CleanLine {
  std::string text;
  bool ends_command = false;
  // A file name outside quotes that held a character that is blanked, which would name another
  // file: the command is refused.
  bool changes_a_file_name = false;
};

// Whether the specification that reaches `end` of the line names a file: FILE=, MPUT, MGET, or
// OPEN's INPUT=, OUTPUT= and EXPORT=.
bool IsInFileName(std::string_view line, size_t end) {
  // Looks back to the last separator and gathers up to four nonblank letters from there. In
  // OPEN;INPUT= followed by a name, that gives INPU.
  const size_t start = line.find_last_of(";$", end);
  std::string keyword;
  for (size_t i = start == line.npos ? 0 : start + 1; i < end && keyword.size() < 4; ++i) {
    if (line[i] != ' ') keyword += UpperCase(line[i]);
  }
  for (const std::string_view file : {"FILE", "MPUT", "MGET", "INPU", "OUTP", "EXPO"}) {
    if (keyword == file) return true;
  }
  return false;
}

// Drops the comment, blanks the characters that are not allowed, and stops at the last "$". A
// quoted path goes through untouched.
CleanLine Clean(std::string_view line) {
  std::string text;
  std::optional<size_t> dollar;
  bool changes_a_file_name = false;
  for (size_t i = 0; i < line.size() && line[i] != '?'; ++i) {
    // The path is copied in one step, so a "?" or "$" within its quotes neither starts a comment
    // nor ends the command.
    if (const auto end = line[i] == '"' ? FindPathEnd(line, i) : std::nullopt) {
      text += line.substr(i, *end + 1 - i);
      i = *end;
      continue;
    }
    // Later ones overwrite the place, and the cut below falls on the last: "A$B$" gives "A$B". It
    // is a place in `text`, not in `line`.
    if (line[i] == '$') dollar = text.size();
    const bool allowed = IsAllowed(line[i]);
    text += allowed ? line[i] : ' ';
    if (!allowed && static_cast<unsigned char>(line[i]) >= 0x80 && IsInFileName(line, i)) {
      changes_a_file_name = true;
    }
  }
  text.resize(dollar.value_or(TrimRight(text).size()));
  return {std::move(text), dollar.has_value(), changes_a_file_name};
}

}  // namespace

std::optional<std::string> CommandReader::ReadNextCommand() {
  std::string command;
  bool refused = false;
  while (std::optional<std::string> line = NextCommandLine(command.empty())) {
    // Tabs must be converted before Clean, which would blank them. On the first line the verb is
    // read from a copy without controls, and later from the command gathered so far.
    if (FirstFourLetters(command.empty() ? WithoutControls(*line) : command) == "MXCL") {
      ConvertTabs(*line);
    }
    const CleanLine clean = Clean(*line);
    command += command.empty() ? Trim(clean.text) : std::string_view(clean.text);
    refused = refused || clean.changes_a_file_name;

    // A command of exactly 10,000 characters is already too long.
    if (command.size() >= kMaxCommandLength) {
      ReportNumberedMessage(engine_, Message::CommandTooLong);
      command.clear();
    } else if ((clean.ends_command || NeedsNoDollar(command)) && refused) {
      ReportNumberedMessage(engine_, Message::FileNameNeedsQuotes,
                            "Put a file name with characters outside ASCII in double quotes.");
      command.clear();
      refused = false;
    } else if (clean.ends_command || NeedsNoDollar(command)) {
      return command;
    }
  }
  if (source_.failed()) {
    ReportNumberedMessage(engine_, Message::CommandReadError);
  } else if (!command.empty() && !engine_.run().stop_requested) {
    ReportWarning(engine_, Message::CommandNotClosed,
                  "The last command has no closing $ and was not run.");
  }
  return std::nullopt;
}

std::optional<std::string> CommandReader::NextLine(CommandSource::Expecting expecting) {
  // There is room for one line, which is handed out once: a second PutBack before the next read
  // replaces the first.
  if (put_back_) return std::exchange(put_back_, std::nullopt);
  return source_.NextLine(expecting);
}

// The next line that is neither blank nor a comment.
std::optional<std::string> CommandReader::NextCommandLine(bool is_first) {
  using enum CommandSource::Expecting;
  ExecutionTrace& trace = engine_.out().trace();
  while (std::optional<std::string> line = NextLine(is_first ? Command : Continuation)) {
    if (engine_.run().stop_requested) break;
    if (line->starts_with(kByteOrderMark)) line->erase(0, kByteOrderMark.size());
    // Both marks are four characters long, so one length serves for either. The byte order mark
    // goes first, as it would stand before them.
    if (line->starts_with(kEchoMark) || line->starts_with("--> ")) line->erase(0, kEchoMark.size());

    const std::string shown = WithoutControls(*line);
    const std::string_view content = Trim(shown);
    // Must be asked once for every line, since the answer also updates the state.
    if (IsInBlockComment(*line)) {
      trace.WriteTraceLine(shown);
      continue;
    }
    if (content.empty()) continue;
    is_first ? trace.WriteCommandLine(content) : trace.WriteTraceLine(content);
    if (content.starts_with('?')) continue;

    if (!source_.is_interactive()) {
      const std::string echo = std::string(is_first ? kEchoMark : "    ").append(TrimRight(shown));
      engine_.host().SendOutputLine(echo, LineStyle::Green);
    }
    // The line goes back with its tabs and other controls, for ReadNextCommand still needs the
    // tabs.
    return line;
  }
  return std::nullopt;
}

bool CommandReader::IsInBlockComment(std::string_view line) {
  if (!in_block_comment_ && !line.starts_with("/*")) return false;
  in_block_comment_ = !Contains(line.substr(in_block_comment_ ? 0 : 2), "*/");
  return true;
}

}  // namespace rorode
