// Carries calls from the engine's thread to the thread of the windows, in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace rorode {

class CallQueue {
 public:
  using Call = std::function<void()>;

  // `wake` is called on the engine's thread when Deliver has work to do.
  explicit CallQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  // On the engine's thread. Post waits only while the queue is full or held, so the engine can
  // never be far ahead of the windows. Send waits until the call has been made.
  void Post(Call call);
  void Send(const Call& call);

  // On the thread of the windows. Deliver makes the calls that are waiting, and leaves any that
  // arrive meanwhile for the next time, so that the windows get their turn.
  void Deliver();
  // While the queue is held, the engine halts at its next call.
  void Hold(bool held);
  // No call is made from now on, and none is waited for. Not from within a call.
  void Close();

 private:
  static constexpr size_t kCapacity = 1000;

  std::function<void()> wake_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Call> calls_;
  bool held_ = false;
  bool closed_ = false;
};

}  // namespace rorode
