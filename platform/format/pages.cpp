#include "format/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace rorode::format {
namespace {

std::uintptr_t SmallPage() {
  static const auto kPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return kPage;
}

}  // namespace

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
