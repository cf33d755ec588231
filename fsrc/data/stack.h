// CREATE;name=STK(a,b/c,d): blocks of variables, one below the other.
#pragma once

#include <string_view>

namespace rorode {

class Engine;

// One column makes a variable, and several make a namelist. The stacked rows become the sample.
void StackVariables(Engine& engine, std::string_view text);

}  // namespace rorode
