/*
 * Writes the engine's results to standard output and its progress to standard error, and puts its
 * questions to whoever is at the terminal. A status line is erased before an output line, so that
 * the two do not run together on a shared screen. Without a terminal there is no status, and
 * questions get their unattended answer or none. A plot that cannot be written is remembered until
 * Finish, which also closes the trace and so has to come last.
 */
#include "console/console_host.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "common/text.h"
#include "console/terminal.h"
#include "format/format.h"
#include "plot/svg.h"

namespace rorode {
namespace {

// Null stands for a style without an escape; the line is then written without the reset at its end
// too.
const char* EscapeFor(LineStyle style) {
  switch (style) {
    case LineStyle::Bold:
      return "\033[1m";
    case LineStyle::Red:
      return "\033[31m";
    case LineStyle::Blue:
      return "\033[34m";
    case LineStyle::Green:
      return "\033[32m";
    case LineStyle::LightPurple:
      return "\033[95m";
    case LineStyle::Underline:
      return "\033[4m";
    default:
      return nullptr;
  }
}

std::optional<std::string> AskForText(std::string_view prompt) {
  const std::optional<std::string> answer = ReadInputLine(prompt);
  if (!answer || Trim(*answer).empty()) return std::nullopt;
  return std::string(Trim(*answer));
}

}  // namespace

ConsoleHost::ConsoleHost(std::optional<format::FileWriter> trace, std::string plot_prefix)
    : trace_(std::move(trace)),
      plot_prefix_(std::move(plot_prefix)),
      coloured_(isatty(STDOUT_FILENO) && !std::getenv("NO_COLOR")),
      shows_status_(isatty(STDERR_FILENO)),
      can_ask_(isatty(STDIN_FILENO) && isatty(STDERR_FILENO)),
      last_status_(std::chrono::steady_clock::now()) {}

void ConsoleHost::SendOutputLine(std::string_view text, LineStyle style) {
  ClearStatus();
  const char* escape = coloured_ ? EscapeFor(style) : nullptr;
  if (escape) std::fputs(escape, stdout);
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputs(escape ? "\033[0m\n" : "\n", stdout);
  // The echo of a command: whoever watches the output sees all that came before it.
  if (style == LineStyle::Green) std::fflush(stdout);
  last_line_ = text;
}

void ConsoleHost::SendTraceText(std::string_view text) {
  if (trace_) trace_->WriteLine(text);
}

void ConsoleHost::SendPlot(const PlotDescription& plot) {
  // The number is used up even if the write fails: after a failed plot 1 the next file ends in
  // 2.svg.
  const std::string path = plot_prefix_ + std::to_string(++plots_) + ".svg";
  if (format::ReplaceFile(path, RenderSvg(plot))) {
    SendOutputLine("Plot written to " + path, LineStyle::Plain);
  } else {
    SendOutputLine("The plot could not be written to " + path, LineStyle::Red);
    lost_a_plot_ = true;
  }
}

void ConsoleHost::ShowInformationBox(std::string_view text) {
  // A box that only repeats the last output line is not printed again.
  if (TrimRight(text) != last_line_) SendOutputLine(text, LineStyle::Bold);
}

bool ConsoleHost::AskYesNo(std::string_view question, bool unattended) {
  if (!can_ask_) return unattended;
  ClearStatus();
  const std::optional<std::string> answer = AskForText(std::string(question) + " [y/N] ");
  // AskForText turns a blank answer into nothing, so front() has a character to read; blank or
  // ended input counts as no.
  return answer && UpperCase(answer->front()) == 'Y';
}

std::optional<std::string> ConsoleHost::AskForValue(const ValueDialog& dialog) {
  if (!can_ask_) return std::nullopt;
  ClearStatus();
  return AskForText(dialog.title + "\n" + dialog.label + " is " + std::string(Trim(dialog.value)) +
                    ". New value (none to cancel): ");
}

std::optional<std::string> ConsoleHost::BrowseForFile(std::string_view title) {
  if (!can_ask_) return std::nullopt;
  return AskForText(std::string(title) + "\nFile (none to cancel): ");
}

void ConsoleHost::StartProgress(std::size_t steps) {
  steps_ = steps;
  steps_done_ = 0;
}

void ConsoleHost::StepProgress() {
  // The count goes on even when ShowStatus drops the text, so that the next one shown is right.
  if (shows_status_) ShowStatus(std::to_string(++steps_done_) + " of " + std::to_string(steps_));
}

void ConsoleHost::SendIterationValues(const IterationRecord& record) {
  if (!shows_status_ || record.kind != IterationRecord::Kind::Iteration) return;
  ShowStatus(
      format::Text("('Iteration',I5,', function',G20.10)", record.iteration, record.values[0]));
}

bool ConsoleHost::Finish() {
  ClearStatus();
  // Closed ahead of the tests below: inside their && chain, an earlier failure would skip the
  // Close.
  const bool traced = !trace_ || trace_->Close();
  return std::fflush(stdout) == 0 && !std::ferror(stdout) && traced && !lost_a_plot_;
}

// One line that is written over, a few times a second at most.
void ConsoleHost::ShowStatus(const std::string& text) {
  const auto now = std::chrono::steady_clock::now();
  // Updates that come too soon are dropped, not delayed: after one at 0 ms, one at 60 ms is lost
  // and one at 130 ms is shown.
  if (now - last_status_ < std::chrono::milliseconds(100)) return;
  last_status_ = now;
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  status_shown_ = true;
}

void ConsoleHost::ClearStatus() {
  // The flag keeps escapes out of a standard error on which no status was shown, such as a file.
  if (std::exchange(status_shown_, false)) std::fputs("\r\033[K", stderr);
}

}  // namespace rorode
