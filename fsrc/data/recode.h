// RECODE: replaces values in the current sample by rules.
#pragma once

#include "common/command.h"

namespace rorode {

void RunRecodeCommand(Engine& engine, const Command& command);

}  // namespace rorode
