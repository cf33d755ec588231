// What a data file that the readers cannot take is, from its first bytes, so that the user is told
// more than that the reading failed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rorode {

// Enough of the start of a file for DescribeUnreadableFile.
inline constexpr std::size_t kSignatureBytes = 64;

// Lines, ended by \n, that say what the file is and that it is not read; nothing if it may be
// text or a format that is read.
std::optional<std::string> DescribeUnreadableFile(std::string_view start);

}  // namespace rorode
