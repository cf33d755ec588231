// The parts of a model command that decide whether it runs, on which rows, and as what.
#pragma once

#include <string>
#include <string_view>

#include "kernel/options/option.h"

namespace rorode {

// Narrows the current sample by the IF[condition] of the text, and returns the text without it.
std::string ApplySamplePrefix(Engine& engine, std::string_view text);

// (scalar relation value): ends the command, with a message, unless it holds.
bool IsCondition(const Option& option);
void RequireCondition(const Option& option);

// Finds what an IMPUTE command is to do. An equation gets the code of its model and all the rows.
void ReadImputeCommand(Engine& engine, ModelOptions& options);

}  // namespace rorode
