#include "engine_bridge/engine_runner.h"

#include <locale.h>

#include <cassert>
#include <thread>

#include "common/engine.h"
#include "common/run_control.h"
#include "engine_bridge/relay_host.h"
#include "kernel/command_loop.h"

namespace rorode {
namespace {

// A window system sets the process to the user's locale. The engine's numbers and letter case must
// not depend on that, so its thread has the "C" locale of its own.
class ClassicLocale {
 public:
  ClassicLocale() : before_(uselocale(classic_)) {}
  ClassicLocale(const ClassicLocale&) = delete;
  ClassicLocale& operator=(const ClassicLocale&) = delete;
  ~ClassicLocale() {
    uselocale(before_);
    freelocale(classic_);
  }

 private:
  locale_t classic_ = newlocale(LC_ALL_MASK, "C", nullptr);
  locale_t before_;
};

}  // namespace

// The engine and the thread on which it runs, which waits between runs.
class CEngineRunner::Worker {
 public:
  Worker(FrontEnd& front_end, CallQueue::Call on_finished)
      : calls([&front_end] { front_end.Wake(); }),
        host(front_end, calls),
        on_finished_(std::move(on_finished)) {}

  ~Worker() {
    engine.run().stop_requested = true;
    calls.Close();
    Order(std::nullopt);
    thread_.join();
  }

  // Nothing to run ends the thread.
  void Order(std::optional<std::string> text) {
    const std::lock_guard lock(mutex_);
    orders_.push_back(std::move(text));
    ordered_.notify_one();
  }

  CallQueue calls;
  RelayHost host;
  Engine engine{host};

 private:
  std::optional<std::string> NextOrder() {
    std::unique_lock lock(mutex_);
    ordered_.wait(lock, [this] { return !orders_.empty(); });
    auto text = std::move(orders_.front());
    orders_.pop_front();
    return text;
  }

  void Work() {
    const ClassicLocale locale;
    while (const auto text = NextOrder()) {
      RunCommandLoop(engine, *text);
      calls.Post(on_finished_);
    }
  }

  CallQueue::Call on_finished_;
  std::mutex mutex_;
  std::condition_variable ordered_;
  std::deque<std::optional<std::string>> orders_;
  std::thread thread_{&Worker::Work, this};
};

CEngineRunner::CEngineRunner(FrontEnd& front_end)
    : front_end_(front_end), worker_(std::make_unique<Worker>(front_end, [this] { Finish(); })) {}

CEngineRunner::~CEngineRunner() = default;

bool CEngineRunner::RunCommands(std::string text) {
  return Start(std::move(text), show_error_boxes_);
}

bool CEngineRunner::RunCommandsAndWait(std::string text) {
  if (!Start(std::move(text), /*show_error_boxes=*/true)) return false;
  front_end_.WaitForRunToFinish();
  // The wait is cut short when the program is told to quit.
  return running_ || worker_->host.error_reported();
}

void CEngineRunner::StopCommands() {
  if (!running_) return;
  worker_->engine.run().stop_requested = true;
  PauseCommands(false);
}

void CEngineRunner::PauseCommands(bool paused) { worker_->calls.Hold(paused && running_); }

CEngineData CEngineRunner::data() const {
  assert(!running_);
  return CEngineData(worker_->engine);
}

void CEngineRunner::DeliverCalls() { worker_->calls.Deliver(); }

bool CEngineRunner::Start(std::string text, bool show_error_boxes) {
  if (running_) return false;
  running_ = true;
  worker_->host.BeginRun(show_error_boxes);
  front_end_.OnRunStarted();
  worker_->Order(std::move(text));
  return true;
}

void CEngineRunner::Finish() {
  running_ = false;
  worker_->engine.run().stop_requested = false;
  PauseCommands(false);
  front_end_.OnRunFinished();
}

}  // namespace rorode
