/*
 * Shows numbered messages and ends commands. Report does the showing for errors and warnings
 * alike: it sends the line to the host and the trace, and records errors in the run control block.
 * The Fail functions show their message first and then throw CommandError through AbandonCommand,
 * so whoever catches it has nothing left to show.
 */
#include "common/messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/engine.h"
#include "common/output.h"
#include "common/run_control.h"
#include "common/text.h"

namespace rorode {
namespace {

enum class Severity { Error, Warning };

// By number alone, 142 and 1151 are warnings, while 1150 is still an error.
Severity SeverityOf(int number) {
  constexpr int kWarnings[] = {43, 137, 141, 142, 241, 246, 344};
  constexpr int kLastError = 1150;
  const bool warning = number > kLastError || std::ranges::count(kWarnings, number) > 0;
  return warning ? Severity::Warning : Severity::Error;
}

void Report(Engine& engine, Severity severity, Message message, std::string_view text) {
  RunControlBlock& run = engine.run();
  const bool warning = severity == Severity::Warning;
  // A silenced warning leaves no line, box or trace. Errors are never silenced.
  if (warning && run.warnings_off) return;

  // A row of the message table is shown in a field of 59 characters. A text that the caller
  // composed is shown whole: some run longer, and their ends matter.
  const int number = static_cast<int>(message);
  if (text == MessageText(message)) text = text.substr(0, 59);
  const std::string line(
      TrimRight(format::Text("(A7,I5,': ',A)", warning ? "Warning" : "Error", number, text)));
  engine.host().SendOutputLine(line, LineStyle::Red);
  // The test is on the text, since the line always holds at least the severity and number.
  if (run.error_boxes && !Trim(text).empty()) engine.host().ShowErrorBox(line, warning);
  engine.out().trace().WriteTraceLine(line);
  if (!warning) {
    // Only errors reach the flag and the count; a warning leaves both as they were.
    run.error_flag = true;
    ++run.failures;
  }
}

std::string NotAvailableText(std::string_view what) {
  return std::string(what.substr(0, 80)) + " is not available in this version.";
}

}  // namespace

void ReportNumberedMessage(Engine& engine, Message message) {
  ReportNumberedMessage(engine, message, MessageText(message));
}

void ReportNumberedMessage(Engine& engine, Message message, std::string_view text) {
  Report(engine, SeverityOf(static_cast<int>(message)), message, text);
}

void ReportWarning(Engine& engine, Message message) {
  ReportWarning(engine, message, MessageText(message));
}

void ReportWarning(Engine& engine, Message message, std::string_view text) {
  Report(engine, Severity::Warning, message, text);
}

// A message that ends a command is an error, whatever its number would make it elsewhere: 142 of a
// correlation out of range is a warning when a model goes on, but not when it stops.
void Fail(Engine& engine, Message message) { Fail(engine, message, MessageText(message)); }

void Fail(Engine& engine, Message message, ExitStatus status) {
  ReportNumberedMessage(engine, message);
  AbandonCommand(status);
}

// Passes Severity::Error itself instead of asking SeverityOf, so warnings_off cannot hide the
// message.
void Fail(Engine& engine, Message message, std::string_view text) {
  Report(engine, Severity::Error, message, text);
  AbandonCommand();
}

void Fail(Engine& engine, Message message, std::string_view text, ExitStatus status) {
  ReportNumberedMessage(engine, message, text);
  AbandonCommand(status);
}

namespace {

// A reason of 0 means that the system gave none, and the line then names only the file.
void NameTheFile(Engine& engine, std::string_view path, int reason) {
  std::string line = "File: " + std::string(path);
  if (reason != 0) line += " (" + std::string(std::strerror(reason)) + ")";
  engine.out().WriteOutputLine(line);
}

}  // namespace

void FailToOpenFile(Engine& engine, std::string_view path) {
  const int reason = errno;  // of the open that failed, before anything else is called
  ReportNumberedMessage(engine, Message::CannotOpenFile);
  NameTheFile(engine, path, reason);
  Fail(engine, Message::ExpectedFileSpecification);
}

void FailToWriteFile(Engine& engine, Message message, std::string_view path) {
  // Saved first, because showing the message may itself change errno.
  const int reason = errno;
  ReportNumberedMessage(engine, message);
  NameTheFile(engine, path, reason);
  AbandonCommand();
}

void FailToWriteFile(Engine& engine, Message message, std::string_view text,
                     std::string_view path) {
  const int reason = errno;
  ReportNumberedMessage(engine, message, text);
  NameTheFile(engine, path, reason);
  AbandonCommand();
}

// Shows nothing, so the trouble must have been reported before. The exception carries no status,
// which lets FailingWith supply one.
void AbandonCommand() { throw CommandError(); }

void AbandonCommand(ExitStatus status) { throw CommandError(status); }

void FailNotAvailable(Engine& engine, std::string_view what) {
  Fail(engine, Message::NotAvailable, NotAvailableText(what));
}

void FailNotAvailable(Engine& engine, std::string_view what, ExitStatus status) {
  Fail(engine, Message::NotAvailable, NotAvailableText(what), status);
}

// Shares its number with FailNotAvailable. By that number, 1140, it would be an error, so it goes
// through ReportWarning, and the command continues.
void WarnNotAvailable(Engine& engine, std::string_view what) {
  ReportWarning(engine, Message::NotAvailable, NotAvailableText(what));
}

void WarnNotApplied(Engine& engine, std::string_view option) {
  ReportWarning(engine, Message::OptionNotApplied,
                std::string(option) + " is not applied to this model.");
}

}  // namespace rorode
