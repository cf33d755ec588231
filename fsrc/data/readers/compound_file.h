// The compound-document container: a small file system of sectors, in which a workbook is a stream.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rorode {

bool IsCompoundFile(std::string_view bytes);

// The first stream of that name. Throws format::DamagedData.
std::optional<std::string> ReadCompoundStream(std::string_view bytes, std::string_view name);

}  // namespace rorode
