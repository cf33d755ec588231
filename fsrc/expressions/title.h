// The TITLE=text; that CALC and CREATE may begin with.
#pragma once

#include <string_view>

namespace rorode {

class Output;

// Writes the title, if there is one, and returns the rest of the command.
std::string_view WriteLeadingTitle(Output& out, std::string_view text);

}  // namespace rorode
