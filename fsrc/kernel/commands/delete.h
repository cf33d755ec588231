// DELETE;list removes variables, and DELETE;[*] the constructed terms of the namelists.
#pragma once

#include "common/command.h"

namespace rorode {

// Does nothing inside a procedure.
void RunDeleteCommand(Engine& engine, const Command& command);

}  // namespace rorode
