// The one parallel loop, and the sum that stands on it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// For the += of a Vector, which a template finds only if it is declared first.
#include "numerics/linear_algebra.h"

namespace rorode {

// Calls task(0) to task(count - 1) on all cores. A single task starts no thread. If tasks throw,
// the exception of the first of them is thrown again here.
void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& task);
// The threads that ParallelFor runs its tasks on.
std::size_t ParallelThreads();
// Starts those threads for tasks from the calling thread, each with the first memory that it takes,
// so that the first command that runs on them waits for neither. Calls after the first do nothing.
void StartParallelThreads();

// Readies memory that threads are about to write in pieces of their own. Memory that has none of
// its pages yet takes small ones, each faulted by the thread that writes it, so that the system
// clears them on all cores at once: a large page (2 MB) is cleared by the one thread that faults
// it, while the others wait, or by each of several that fault it at once. Memory that has some of
// its pages has the start of each large page written here, each on a thread of its own, so that
// each is cleared once. Memory that has its pages already, or is small, costs next to nothing.
void PrepareParallelWrites(void* memory, std::size_t bytes);

// The items [begin, end).
struct Block {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - begin; }
};

// Enough cheap items to be worth a thread. Costly items (a simulated group) take a smaller grain.
inline constexpr std::size_t kDefaultGrain = 4096;
// The same for items that take an operation or two.
inline constexpr std::size_t kCheapGrain = 32768;

// Cuts `count` items into blocks of at least `grain`. The cut never depends on the number of
// threads.
std::vector<Block> CutIntoBlocks(std::size_t count, std::size_t grain = kDefaultGrain);

// Calls visit(block) for every block of `count` items.
template <class Visit>
void ParallelBlocks(std::size_t count, Visit visit, std::size_t grain = kDefaultGrain) {
  const std::vector<Block> blocks = CutIntoBlocks(count, grain);
  ParallelFor(blocks.size(), [&](std::size_t b) { visit(blocks[b]); });
}

// Calls add(block, sum) for every block, each with its own copy of `zero`, and combines the sums in
// order with +=. The result is the same to the last bit on any number of threads.
template <class Total, class Add>
Total ParallelSum(std::size_t count, Total zero, Add add, std::size_t grain = kDefaultGrain) {
  const std::vector<Block> blocks = CutIntoBlocks(count, grain);
  std::vector<std::optional<Total>> sums(blocks.size());
  ParallelFor(blocks.size(), [&](std::size_t b) {
    Total sum = zero;
    add(blocks[b], sum);
    sums[b] = std::move(sum);
  });
  for (const std::optional<Total>& sum : sums) zero += *sum;
  return zero;
}

}  // namespace rorode
