// A hint to the operating system about the memory that a large file is read into.
#pragma once

#include <cstddef>

namespace rorode::format {

// For a block that is about to be filled from end to end: large pages spare most of its page
// faults. Small blocks, and systems without such pages, are left alone.
void AdviseLargePages(void* block, std::size_t bytes);

}  // namespace rorode::format
