// EXECUTE: runs a procedure once, or pass after pass.
#pragma once

#include "common/command.h"

namespace rorode {

void RunExecuteCommand(Engine& engine, const Command& command);

// A model command that ends in {BOOTSTRAP;Rep=n;...} is run as the bootstrap of a procedure of that
// one command. False, with nothing done, for any other.
bool RunReplicationSuffix(Engine& engine, const Command& command);

}  // namespace rorode
