// Numbered errors and warnings. An error that ends a command is reported and then thrown.
#pragma once

#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "common/message_table.h"
#include "numerics/optimization/exit_status.h"

namespace rorode {

class Engine;

// Ends a command whose error has been shown already. The command loop catches it, as does any loop
// that goes on after a failed step. A model command's EXITCODE becomes the status that the failure
// carries, or NotComputable if it carries none.
class CommandError : public std::exception {
 public:
  CommandError() = default;
  explicit CommandError(ExitStatus status) : status_(status) {}

  const char* what() const noexcept override { return "the command failed"; }
  std::optional<ExitStatus> status() const { return status_; }

 private:
  std::optional<ExitStatus> status_;
};

// Shows a message and goes on. Its number decides whether it is an error or a warning. A message
// above 450, and one whose text tells more than the table's, takes the caller's text.
void ReportNumberedMessage(Engine& engine, Message message);
void ReportNumberedMessage(Engine& engine, Message message, std::string_view text);

// Shows a message as a warning whatever its number.
void ReportWarning(Engine& engine, Message message);
void ReportWarning(Engine& engine, Message message, std::string_view text);

// Shows a message and ends the command, with the exit status that a model command leaves.
[[noreturn]] void Fail(Engine& engine, Message message);
[[noreturn]] void Fail(Engine& engine, Message message, ExitStatus status);
[[noreturn]] void Fail(Engine& engine, Message message, std::string_view text);
[[noreturn]] void Fail(Engine& engine, Message message, std::string_view text, ExitStatus status);

// Does `work`; a failure in it that carries no exit status of its own leaves `status`.
template <typename Work>
decltype(auto) FailingWith(ExitStatus status, Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const CommandError& error) {
    throw CommandError(error.status().value_or(status));
  }
}

// The status that a failure leaves once a fit has ended with `ended`: the same, or NotComputable
// after one that converged, since a failed command never leaves 0.
constexpr ExitStatus StatusOfLaterFailure(ExitStatus ended) {
  return ended == ExitStatus::Converged ? ExitStatus::NotComputable : ended;
}

// Ends the command when its trouble has been explained in other ways.
[[noreturn]] void AbandonCommand();
[[noreturn]] void AbandonCommand(ExitStatus status);

// The two messages of OPEN, SAVE and LOAD for a file that cannot be opened, with a line between
// them that names the file as it was given and the system's reason, which it takes from errno: call
// it right after the open that failed.
[[noreturn]] void FailToOpenFile(Engine& engine, std::string_view path);
// The message of a write that failed, then the file and the system's reason (a full disk), which
// it takes from errno: call it right after the write, the flush or the rename that failed.
[[noreturn]] void FailToWriteFile(Engine& engine, Message message, std::string_view path);
[[noreturn]] void FailToWriteFile(Engine& engine, Message message, std::string_view text,
                                  std::string_view path);
// Error 1140: "<what> is not available in this version."
[[noreturn]] void FailNotAvailable(Engine& engine, std::string_view what);
[[noreturn]] void FailNotAvailable(Engine& engine, std::string_view what, ExitStatus status);

// Warning 1161, for an option that the command accepts but does not carry out.
void WarnNotApplied(Engine& engine, std::string_view option);
// Warning 1140, "<what> is not available in this version.", for a step after a fit that this
// version does not take: the command goes on without it.
void WarnNotAvailable(Engine& engine, std::string_view what);

}  // namespace rorode
