// HALTON: the settings of Halton draws.
#pragma once

#include "common/command.h"

namespace rorode {

void RunHaltonCommand(Engine& engine, const Command& command);

}  // namespace rorode
