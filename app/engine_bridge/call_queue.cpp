#include "engine_bridge/call_queue.h"

#include <utility>

namespace rorode {

void CallQueue::Post(Call call) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return closed_ || (!held_ && calls_.size() < kCapacity); });
  if (closed_) return;
  calls_.push_back(std::move(call));
  if (calls_.size() > 1) return;
  lock.unlock();
  wake_();
}

void CallQueue::Send(const Call& call) {
  bool made = false;
  Post([&] {
    call();
    const std::lock_guard lock(mutex_);
    made = true;
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return made || closed_; });
}

// A call that shows a modal box can bring us back here. It is always one that was sent, and so the
// last in the queue: the order is kept.
void CallQueue::Deliver() {
  std::unique_lock lock(mutex_);
  const std::deque<Call> waiting = std::exchange(calls_, {});
  changed_.notify_all();
  lock.unlock();
  for (const Call& call : waiting) call();
}

void CallQueue::Hold(bool held) {
  const std::lock_guard lock(mutex_);
  held_ = held;
  changed_.notify_all();
}

void CallQueue::Close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  calls_.clear();
  changed_.notify_all();
}

}  // namespace rorode
