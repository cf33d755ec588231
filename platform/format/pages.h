// The pages of memory that a program has reserved and not yet written.
#pragma once

#include <cstddef>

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

}  // namespace rorode::format
