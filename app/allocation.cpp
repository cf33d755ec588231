// How both programs get their memory. A model on a million observations makes and drops a dozen
// columns of 8 MB, and would spend more time on their page faults than on its arithmetic.
#include <cstdlib>
#include <new>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#include <sys/mman.h>

#include <memory>

namespace {

// Freed columns stay with the program, for the next model to use.
[[maybe_unused]] const bool kKeepsFreedMemory =
    mallopt(M_MMAP_THRESHOLD, 32 << 20) && mallopt(M_TRIM_THRESHOLD, 256 << 20);

// Small blocks, and systems without large pages, are left alone.
void AdviseLargePages(void* block, std::size_t bytes) {
  constexpr std::size_t kLargePage = 2 << 20;
  if (bytes >= kLargePage && std::align(kLargePage, kLargePage, block, bytes)) {
    madvise(block, bytes - bytes % kLargePage, MADV_HUGEPAGE);
  }
}

}  // namespace

void* operator new(std::size_t bytes) {
  void* const block = std::malloc(bytes > 0 ? bytes : 1);
  if (!block) throw std::bad_alloc();
  AdviseLargePages(block, bytes);
  return block;
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#endif
