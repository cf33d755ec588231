/*
 * Switches the model timer on or off and reports elapsed times. The flag in the run state links
 * the two: RunTimerCommand sets it, and Report prints nothing while it is off.
 */
#include "kernel/timer.h"

#include <ctime>

#include "common/engine.h"
#include "common/output.h"
#include "common/run_control.h"

namespace rorode {

void RunTimerCommand(Engine& engine, const Command& command) {
  engine.run().timer = command.number == CommandNumber::Timer;
  if (!engine.run().timer) return;

  std::timespec now{};
  std::timespec_get(&now, TIME_UTC);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  // Nanoseconds become hundredths: 250,000,000 prints as 25.
  engine.out().trace().Line(
      "('Execution timer for models set at ',I2.2,':',I2.2,':',I2.2,'.',I2.2,A1,'M.')",
      local.tm_hour % 12, local.tm_min, local.tm_sec, now.tv_nsec / 10'000'000,
      local.tm_hour >= 12 ? "P" : "A");
}

void ModelTimer::Report(Engine& engine) const {
  if (!engine.run().timer) return;
  // Cutting to whole milliseconds first keeps the seconds below 60.000 when printed. 3,725,250 ms
  // gives 1 hour, 2 minutes, 5.250 seconds.
  const std::chrono::hh_mm_ss elapsed(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start_));
  const std::string line = format::Text(
      "('Elapsed time:',I6,' hours,',I3,' minutes, ',F6.3,' seconds.')", elapsed.hours().count(),
      elapsed.minutes().count(), elapsed.seconds().count() + elapsed.subseconds().count() / 1000.0);
  engine.out().trace().WriteTraceLine(line);
  // Replicate passes write to the trace only.
  if (!engine.run().IsReplicatePass()) engine.out().SendLineToOutputWindow(line);
}

}  // namespace rorode
