// Which routine carries out which command.
#pragma once

#include "common/command.h"

namespace rorode {

void DispatchCommand(Engine& engine, const Command& command);

}  // namespace rorode
