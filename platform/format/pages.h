// The pages of memory that a program has reserved and not yet written.
#pragma once

#include <cstddef>

namespace rorode::format {

// Gives the whole pages within [first, first + bytes) their memory at once, as writes to them
// would, and leaves what they hold as it is, so that the writes that follow take no page faults.
// Does nothing where the system cannot.
void FaultInPages(void* first, std::size_t bytes);

}  // namespace rorode::format
