// The name and version of the program, as VERSION and the banner show them.
#pragma once

#include <string_view>

namespace rorode {

std::string_view VersionLine();

}  // namespace rorode
