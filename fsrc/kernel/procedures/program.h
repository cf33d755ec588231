// The commands of a procedure with their DO loops and jumps resolved, ready to be run pass by pass.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command.h"
#include "kernel/procedures/local_names.h"
#include "kernel/procedures/stepping.h"

namespace rorode {

class Program {
 public:
  // Checks the DO loops and makes their scalars. `reserved` is the loop scalar of EXECUTE.
  Program(Engine& engine, const std::vector<std::string>& commands,
          std::optional<ScalarId> reserved);

  // An error does not end a pass, but it ends the loops that it occurred in, unless it is ignored.
  // False if the user declined to go on.
  bool RunPass(bool ignores_errors);

 private:
  struct Loop {
    CommandNumber kind;
    std::string label;
    std::string control;  // the condition, or "index=first,last,step"
    std::size_t start = 0;
    std::optional<std::size_t> end;

    // While it runs:
    Stepping stepping;
    std::size_t errors_on_entry = 0;

    std::string_view index() const;
  };
  struct Label {
    int number;
    std::size_t line;
  };

  void ProcessDoLoops(std::optional<ScalarId> reserved);
  void AddLoop(CommandNumber kind, std::size_t line);
  void CheckStepping(const Loop& loop, std::optional<ScalarId> reserved);
  void CloseLoop(std::size_t line);
  void ResolveLabelList();

  void Announce(std::string_view statement);
  // These return the line to run next.
  std::size_t RunLine(std::size_t line);
  std::size_t EnterLoop(Loop& loop);
  std::size_t RepeatLoop(Loop& loop);
  std::size_t Jump(std::size_t line, bool jumps_if);

  Engine& engine_;
  std::vector<std::string> statements_;  // without their "$"
  std::vector<Loop> loops_;
  std::vector<Label> labels_;
  LocalNames locals_;
  std::size_t errors_ = 0;               // in this pass, unless they are ignored
  std::size_t repeats_after_error_ = 0;  // of DOWHILE and DOUNTIL, in this pass
  bool declined_ = false;
};

}  // namespace rorode
