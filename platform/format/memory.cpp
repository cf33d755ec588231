/*
 * Asks the system for large pages over the whole 2 MiB units inside a block.
 */
#include "format/memory.h"

#include <sys/mman.h>

#include <memory>

namespace rorode::format {

void AdviseLargePages([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::size_t kLargePage = 2 << 20;
  // On success align moves block up to the boundary and takes the skipped part off bytes.
  if (std::align(kLargePage, kLargePage, block, bytes)) {
    madvise(block, bytes - bytes % kLargePage, MADV_HUGEPAGE);
  }
#endif
}

}  // namespace rorode::format
