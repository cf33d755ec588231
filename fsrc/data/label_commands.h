// Texts that other commands print: label lists, the roster, and the descriptions of names.
#pragma once

#include "common/command.h"

namespace rorode {

// LABELS, CLIST and TAGS.
void RunLabelListCommand(Engine& engine, const Command& command);
void RunRosterCommand(Engine& engine, const Command& command);
void RunDefineCommand(Engine& engine, const Command& command);

}  // namespace rorode
