// TIMER and NOTIMER: the time that each model command takes.
#pragma once

#include <chrono>

#include "common/command.h"

namespace rorode {

void RunTimerCommand(Engine& engine, const Command& command);

class ModelTimer {
 public:
  // Shows the time since the timer was made, if TIMER is on.
  void Report(Engine& engine) const;

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace rorode
