// How both programs get their memory. A model on a million observations makes and drops a dozen
// columns of 8 MB, and would spend more time on their page faults than on its arithmetic.
#include <cstdlib>
#include <new>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#include <sys/mman.h>

namespace {

// Freed columns stay with the program, for the next model to use.
[[maybe_unused]] const bool kKeepsFreedMemory =
    mallopt(M_MMAP_THRESHOLD, 32 << 20) && mallopt(M_TRIM_THRESHOLD, 256 << 20);

constexpr std::size_t kLargePage = 2 << 20;

// A large block starts and ends on a large page, so that none of it is left to small pages, whose
// faults cost a column of a million rows more than its arithmetic. Systems without large pages
// leave the advice alone.
void* AllocateLarge(std::size_t bytes) {
  const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  void* const block = std::aligned_alloc(kLargePage, rounded);
  if (block) madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}

}  // namespace

void* operator new(std::size_t bytes) {
  void* const block =
      bytes >= kLargePage ? AllocateLarge(bytes) : std::malloc(bytes > 0 ? bytes : 1);
  if (!block) throw std::bad_alloc();
  return block;
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#endif
