// The pages of memory that a program has reserved and not yet written.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace rorode::format {

// Gives the whole pages within [first, first + bytes) their memory at once, as writes to them
// would, and leaves what they hold as it is, so that the writes that follow take no page faults.
// Does nothing where the system cannot.
void FaultInPages(void* first, std::size_t bytes);

// Whether the system has yet to give memory to each of the pages that [first, first + bytes) lies
// in: memory that nothing has written since it was reserved. False where the system cannot tell.
bool LacksLargePages(const void* first, std::size_t bytes);

// Asks that the whole pages within [first, first + bytes) take small pages when they are first
// written, each faulted by the thread that writes it. Does nothing where the system cannot.
void TakeSmallPages(void* first, std::size_t bytes);

// The whole pages within [first, first + bytes), of memory that the program has to itself, go back
// to the system: what they held is lost, and they read as zeros when next touched.
void GiveBackPages(void* first, std::size_t bytes);

// The size of a large page, which the system gives to memory asked of it in whole large pages.
inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// Room for many runs of the same length, side by side in one mapping that starts on a large page
// and asks for large pages: writing them all then takes a page fault for each large page, where
// blocks of their own, each smaller than a large page, take one for each small page. Each run has
// an owner of its own. When it is let go, the whole small pages within the run go back to the
// system, and the mapping goes with the last run.
struct RunsOnLargePages {
  std::vector<std::shared_ptr<void>> runs;  // each starts `pitch` bytes after the one before it
  std::size_t pitch = 0;                    // bytes, a multiple of 64
  std::byte* first = nullptr;               // where the first run starts, on a large page
};

// `count` runs of at least `bytes` each, which hold nothing yet. Throws std::bad_alloc where there
// is no room.
RunsOnLargePages TakeRunsOnLargePages(std::size_t count, std::size_t bytes);

}  // namespace rorode::format
