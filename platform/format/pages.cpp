#include "format/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace rorode::format {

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

}  // namespace rorode::format
