#include "numerics/parallel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <utility>

#include <omp.h>

#include "format/pages.h"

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

std::size_t ParallelThreads() { return static_cast<std::size_t>(omp_get_max_threads()); }

void StartParallelThreads() {
  // A thread's first allocation gives it an arena of the heap of its own, which is reserved and
  // then faulted in page by page. Freed, the memory stays with the thread's arena.
  constexpr std::size_t kFirstMemory = std::size_t{256} << 10;
  constexpr std::size_t kPage = 4096;
  thread_local bool started = false;
  if (std::exchange(started, true)) return;
#pragma omp parallel
  {
    if (const auto memory = static_cast<volatile char*>(std::malloc(kFirstMemory))) {
      for (std::size_t byte = 0; byte < kFirstMemory; byte += kPage) memory[byte] = 0;
      std::free(const_cast<char*>(memory));
    }
  }
}

void PrepareParallelWrites(void* memory, std::size_t bytes) {
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(memory);
  const std::uintptr_t first = begin / kLargePage;
  const std::size_t pages = bytes == 0 ? 0 : (begin + bytes - 1) / kLargePage - first + 1;
  if (pages < 2) return;
  if (format::LacksLargePages(memory, bytes)) return format::TakeSmallPages(memory, bytes);
  ParallelFor(pages, [&](std::size_t page) {
    const std::uintptr_t start = std::max(begin, (first + page) * kLargePage);
    *reinterpret_cast<volatile char*>(start) = 0;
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
