// EXECUTE;Proc=name(arguments): makes a stored procedure the current one.
#pragma once

#include <string_view>

namespace rorode {

class Engine;

// The arguments take the places of the parameters as text.
void LoadProcedure(Engine& engine, std::string_view call);

}  // namespace rorode
