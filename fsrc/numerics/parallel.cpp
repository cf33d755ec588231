#include "numerics/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>

namespace rorode {
namespace {

// By default an idle thread spins for milliseconds. On a machine with other work to do, it then
// holds the core that the last busy thread needs, and a fit takes five times as long.
[[gnu::constructor(101)]] void LetIdleThreadsSleep() {
  if (!std::getenv("OMP_WAIT_POLICY")) setenv("GOMP_SPINCOUNT", "2000", /*overwrite=*/0);
}

}  // namespace

void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count <= 1) {
    if (count == 1) task(0);
    return;
  }
  std::vector<std::exception_ptr> failures(count);
#pragma omp parallel for schedule(dynamic)
  for (std::size_t i = 0; i < count; ++i) {
    try {
      task(i);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void ParallelBlocksFollowedInOrder(std::size_t count, const std::function<void(Block)>& visit,
                                   const std::function<void(Block)>& follow, std::size_t grain) {
  enum State : int { kFree, kTaken, kDone };
  const std::vector<Block> blocks = CutIntoBlocks(count, grain);
  const std::unique_ptr<std::atomic<int>[]> states(new std::atomic<int>[blocks.size()]);
  for (std::size_t b = 0; b < blocks.size(); ++b) states[b].store(kFree, std::memory_order_relaxed);
  const auto take = [&](std::size_t b) {
    int free = kFree;
    return states[b].compare_exchange_strong(free, kTaken, std::memory_order_acquire);
  };
  const auto finish = [&](std::size_t b) {
    states[b].store(kDone, std::memory_order_release);
    states[b].notify_all();
  };
  // Task 0 follows the blocks in order, and visits itself each that no other task has taken yet:
  // on one thread it visits them all, and a block it waits for is being visited.
  ParallelFor(blocks.size() + 1, [&](std::size_t task) {
    if (task > 0) {
      if (!take(task - 1)) return;
      // A block that fails is done all the same, so that the task that follows does not wait for
      // it; ParallelFor throws the failure again.
      try {
        visit(blocks[task - 1]);
      } catch (...) {
        finish(task - 1);
        throw;
      }
      finish(task - 1);
      return;
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      if (take(b)) {
        visit(blocks[b]);
        states[b].store(kDone, std::memory_order_relaxed);
      }
      for (int state = states[b].load(std::memory_order_acquire); state != kDone;
           state = states[b].load(std::memory_order_acquire)) {
        states[b].wait(state, std::memory_order_acquire);
      }
      follow(blocks[b]);
    }
  });
}

std::vector<Block> CutIntoBlocks(std::size_t count, std::size_t grain) {
  // More blocks would balance no better, and each holds a partial sum until the end.
  constexpr std::size_t kMostBlocks = 256;
  const std::size_t pieces = std::clamp<std::size_t>(count / grain, 1, kMostBlocks);
  const std::size_t size = (count + pieces - 1) / pieces;
  std::vector<Block> blocks;
  for (std::size_t begin = 0; begin < count; begin += size) {
    blocks.push_back({begin, std::min(count, begin + size)});
  }
  return blocks;
}

}  // namespace rorode
