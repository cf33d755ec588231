// Standard input as a source of commands and of answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kernel/command_source.h"

namespace rorode {

// Shows the prompt on standard error and reads a line; nothing at the end of the input or on
// Ctrl-C.
std::optional<std::string> ReadInputLine(std::string_view prompt);

class StandardInput : public CommandSource {
 public:
  StandardInput();
  std::optional<std::string> NextLine(Expecting expecting) override;
  bool is_interactive() const override { return is_terminal_; }

 private:
  bool is_terminal_;
};

}  // namespace rorode
