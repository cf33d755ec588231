#include "format/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define RORODE_POISON(first, bytes) ASAN_POISON_MEMORY_REGION(first, bytes)
#define RORODE_UNPOISON(first, bytes) ASAN_UNPOISON_MEMORY_REGION(first, bytes)
#else
#define RORODE_POISON(first, bytes) ((void)(first), (void)(bytes))
#define RORODE_UNPOISON(first, bytes) ((void)(first), (void)(bytes))
#endif

namespace rorode::format {
namespace {

std::uintptr_t SmallPage() {
  static const auto kPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return kPage;
}

std::uintptr_t RoundUp(std::uintptr_t value, std::uintptr_t unit) {
  return (value + unit - 1) / unit * unit;
}

// The mapping of a set of runs, which goes when the last of them is let go.
class Mapping {
 public:
  explicit Mapping(std::size_t length) : length_(RoundUp(length, kLargePageBytes)) {
    // Mapped with a large page more, of which the part before the first large page boundary and
    // the part after the room are given back.
    const std::size_t span = length_ + kLargePageBytes;
    void* const mapped =
        mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t first = RoundUp(start, kLargePageBytes);
    if (first > start) munmap(mapped, first - start);
    if (start + span > first + length_) {
      munmap(reinterpret_cast<void*>(first + length_), start + span - first - length_);
    }
    first_ = reinterpret_cast<std::byte*>(first);
#ifdef MADV_HUGEPAGE
    // A system without large pages refuses the advice, which changes nothing.
    madvise(first_, length_, MADV_HUGEPAGE);
#endif
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    RORODE_UNPOISON(first_, length_);
    munmap(first_, length_);
  }

  std::byte* first() const { return first_; }

  // The whole small pages within the run go back to the system, and the run may not be read again.
  void GiveBack(void* run, std::size_t bytes) const {
    GiveBackPages(run, bytes);
    RORODE_POISON(run, bytes);
  }

 private:
  std::byte* first_ = nullptr;
  std::size_t length_ = 0;
};

}  // namespace

void GiveBackPages(void* first, std::size_t bytes) {
  const std::uintptr_t page = SmallPage();
  const auto start = reinterpret_cast<std::uintptr_t>(first);
  const std::uintptr_t begin = RoundUp(start, page);
  const std::uintptr_t end = (start + bytes) / page * page;
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

RunsOnLargePages TakeRunsOnLargePages(std::size_t count, std::size_t bytes) {
  constexpr std::size_t kAlignment = 64;
  RunsOnLargePages taken{.pitch = RoundUp(std::max<std::size_t>(bytes, 1), kAlignment)};
  if (count == 0) return taken;
  if (taken.pitch > (SIZE_MAX - 2 * kLargePageBytes) / count) throw std::bad_alloc();
  const auto mapping = std::make_shared<const Mapping>(count * taken.pitch);
  taken.first = mapping->first();
  taken.runs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    taken.runs.emplace_back(
        mapping->first() + i * taken.pitch,
        [mapping, bytes = taken.pitch](void* run) { mapping->GiveBack(run, bytes); });
  }
  return taken;
}

void FaultInPages(void* first, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  static const auto kPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(first) + kPage - 1) / kPage * kPage;
  const auto end = (reinterpret_cast<std::uintptr_t>(first) + bytes) / kPage * kPage;
  // A system that does not know the advice refuses it, which changes nothing.
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)first;
  (void)bytes;
#endif
}

bool LacksLargePages(const void* first, std::size_t bytes) {
  if (bytes == 0) return false;
  const std::uintptr_t page = SmallPage();
  const auto begin = reinterpret_cast<std::uintptr_t>(first) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(first) + bytes + page - 1) / page * page;
  std::vector<unsigned char> resident((end - begin) / page);
  if (mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()) != 0) return false;
  return std::ranges::none_of(resident, [](unsigned char flags) { return (flags & 1) != 0; });
}

void TakeSmallPages(void* first, std::size_t bytes) {
#ifdef MADV_NOHUGEPAGE
  const std::uintptr_t page = SmallPage();
  const auto begin = (reinterpret_cast<std::uintptr_t>(first) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(first) + bytes) / page * page;
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_NOHUGEPAGE);
#else
  (void)first;
  (void)bytes;
#endif
}

}  // namespace rorode::format
