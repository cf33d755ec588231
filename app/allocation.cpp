// How both programs get their memory. A model on a million observations makes and drops a dozen
// columns of 8 MB, and would spend more time on their page faults than on its arithmetic.
#include <cstdlib>
#include <new>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#include <sys/mman.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace {

// Freed small blocks stay with the program, for the next model to use.
[[maybe_unused]] const bool kKeepsFreedMemory =
    mallopt(M_MMAP_THRESHOLD, 32 << 20) && mallopt(M_TRIM_THRESHOLD, 256 << 20);

constexpr std::size_t kLargePage = 2 << 20;
constexpr std::size_t kPage = 4096;

constexpr std::size_t RoundUp(std::size_t bytes, std::size_t unit) {
  return (bytes + unit - 1) / unit * unit;
}

// A block of a large page or more is mapped on its own, starting on a large page, so that all of
// it but its last part runs on large pages. Its end is rounded up to a large page too when that
// costs at most a sixteenth more memory (a column of a million rows: 5%), so that no part of it is
// left to small pages and their faults. Systems without large pages leave the advice alone.
//
// Every mapped block, in use or freed, is in `Blocks`, which is what tells delete that a block is
// not the heap's: it is searched only for blocks that start on a large page.
constexpr std::size_t kCachedBlocks = 32;
constexpr std::size_t kCachedBytes = std::size_t{256} << 20;

class Blocks {
 public:
  std::mutex lock;

  // The mapped length of `block`, or 0 when it is not mapped here.
  std::size_t Length(std::uintptr_t block) const {
    if (capacity_ == 0) return 0;
    for (std::size_t i = Slot(block);; i = (i + 1) & (capacity_ - 1)) {
      if (slots_[i].block == block) return slots_[i].length;
      if (slots_[i].block == 0) return 0;
    }
  }

  bool Add(std::uintptr_t block, std::size_t length) {
    if (2 * (used_ + 1) > capacity_ && !Grow()) return false;
    Put(block, length);
    ++used_;
    return true;
  }

  void SetLength(std::uintptr_t block, std::size_t length) {
    for (std::size_t i = Slot(block);; i = (i + 1) & (capacity_ - 1)) {
      if (slots_[i].block == block) {
        slots_[i].length = length;
        return;
      }
    }
  }

  // Removes `block`, moving back the entries after it that its slot displaced.
  void Remove(std::uintptr_t block) {
    std::size_t hole = Slot(block);
    while (slots_[hole].block != block) hole = (hole + 1) & (capacity_ - 1);
    for (std::size_t i = (hole + 1) & (capacity_ - 1); slots_[i].block != 0;
         i = (i + 1) & (capacity_ - 1)) {
      const std::size_t home = Slot(slots_[i].block);
      if (((i - home) & (capacity_ - 1)) >= ((i - hole) & (capacity_ - 1))) {
        slots_[hole] = slots_[i];
        hole = i;
      }
    }
    slots_[hole] = {};
    --used_;
  }

  // Freed blocks wait for the next block of their size, as the heap keeps small ones: a block taken
  // again has its pages already and costs no faults. The cache holds at most kCachedBlocks blocks
  // and kCachedBytes bytes; the oldest go back to the system first.
  std::uintptr_t cached[kCachedBlocks] = {};  // oldest first
  std::size_t cached_count = 0;
  std::size_t cached_bytes = 0;

 private:
  struct Entry {
    std::uintptr_t block;
    std::size_t length;
  };

  // The high bits of the product, which all bits of the address reach.
  std::size_t Slot(std::uintptr_t block) const {
    return static_cast<std::size_t>((std::uint64_t{block / kLargePage} * 0x9E3779B97F4A7C15u) >>
                                    shift_);
  }

  void Put(std::uintptr_t block, std::size_t length) {
    std::size_t i = Slot(block);
    while (slots_[i].block != 0) i = (i + 1) & (capacity_ - 1);
    slots_[i] = {block, length};
  }

  bool Grow() {
    const std::size_t capacity = capacity_ ? 2 * capacity_ : 1024;
    void* const table = mmap(nullptr, capacity * sizeof(Entry), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (table == MAP_FAILED) return false;
    Entry* const old = slots_;
    const std::size_t old_capacity = capacity_;
    slots_ = static_cast<Entry*>(table);
    capacity_ = capacity;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    for (std::size_t i = 0; i < old_capacity; ++i) {
      if (old[i].block != 0) Put(old[i].block, old[i].length);
    }
    if (old) munmap(old, old_capacity * sizeof(Entry));
    return true;
  }

  Entry* slots_ = nullptr;
  std::size_t capacity_ = 0;  // a power of 2
  unsigned shift_ = 64;
  std::size_t used_ = 0;
};
constinit Blocks blocks;

void* TakeFreed(std::size_t length) {
  std::uintptr_t block = 0;
  std::size_t mapped = 0;
  {
    std::scoped_lock guard(blocks.lock);
    std::size_t best = blocks.cached_count;
    for (std::size_t i = 0; i < blocks.cached_count; ++i) {
      const std::size_t size = blocks.Length(blocks.cached[i]);
      if (size >= length && (best == blocks.cached_count || size < mapped)) {
        best = i;
        mapped = size;
      }
    }
    if (best == blocks.cached_count) return nullptr;
    block = blocks.cached[best];
    blocks.cached_bytes -= mapped;
    for (std::size_t i = best + 1; i < blocks.cached_count; ++i) {
      blocks.cached[i - 1] = blocks.cached[i];
    }
    --blocks.cached_count;
    if (mapped > length) blocks.SetLength(block, length);
  }
  // A bigger block gives back its excess.
  if (mapped > length) munmap(reinterpret_cast<void*>(block + length), mapped - length);
  return reinterpret_cast<void*>(block);
}

void* MapLarge(std::size_t length) {
  const std::size_t span = length + kLargePage;
  void* const mapped =
      mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t block = RoundUp(start, kLargePage);
  if (block > start) munmap(mapped, block - start);
  if (start + span > block + length) {
    munmap(reinterpret_cast<void*>(block + length), start + span - block - length);
  }
  {
    std::scoped_lock guard(blocks.lock);
    if (!blocks.Add(block, length)) {
      munmap(reinterpret_cast<void*>(block), length);
      return nullptr;
    }
  }
  madvise(reinterpret_cast<void*>(block), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(block);
}

void* AllocateLarge(std::size_t bytes) {
  if (bytes > SIZE_MAX - 2 * kLargePage) return nullptr;
  const std::size_t whole = RoundUp(bytes, kLargePage);
  const std::size_t length = whole - bytes <= bytes / 16 ? whole : RoundUp(bytes, kPage);
  if (void* const block = TakeFreed(length)) return block;
  return MapLarge(length);
}

// Returns false when `block` is the heap's. The blocks that no longer fit in the cache once
// `block` is in it are unmapped after the lock is released.
bool FreeLarge(void* block) {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  if (address % kLargePage != 0) return false;
  struct Release {
    std::uintptr_t block;
    std::size_t length;
  } released[kCachedBlocks + 1];
  std::size_t releasing = 0;
  {
    std::scoped_lock guard(blocks.lock);
    const std::size_t length = blocks.Length(address);
    if (length == 0) return false;
    if (length > kCachedBytes) {
      released[releasing++] = {address, length};
    } else {
      std::size_t drop = 0;
      while (drop < blocks.cached_count && (blocks.cached_count - drop == kCachedBlocks ||
                                            blocks.cached_bytes + length > kCachedBytes)) {
        const std::size_t old = blocks.Length(blocks.cached[drop]);
        blocks.cached_bytes -= old;
        released[releasing++] = {blocks.cached[drop++], old};
      }
      for (std::size_t i = drop; i < blocks.cached_count; ++i) {
        blocks.cached[i - drop] = blocks.cached[i];
      }
      blocks.cached_count -= drop;
      blocks.cached[blocks.cached_count++] = address;
      blocks.cached_bytes += length;
    }
    for (std::size_t i = 0; i < releasing; ++i) blocks.Remove(released[i].block);
  }
  for (std::size_t i = 0; i < releasing; ++i) {
    munmap(reinterpret_cast<void*>(released[i].block), released[i].length);
  }
  return true;
}

}  // namespace

void* operator new(std::size_t bytes) {
  void* const block =
      bytes >= kLargePage ? AllocateLarge(bytes) : std::malloc(bytes > 0 ? bytes : 1);
  if (!block) throw std::bad_alloc();
  return block;
}

void operator delete(void* block) noexcept {
  if (!FreeLarge(block)) std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
#endif
