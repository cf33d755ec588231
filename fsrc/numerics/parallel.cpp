#include "numerics/parallel.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include <omp.h>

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
