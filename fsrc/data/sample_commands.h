// SAMPLE, REJECT and INCLUDE, which choose the rows that later commands work on.
#pragma once

#include <string_view>

#include "common/sample.h"

namespace rorode {

struct Command;

void RunSampleCommand(Engine& engine, const Command& command);
// REJECT or INCLUDE.
void RunRejectOrIncludeCommand(Engine& engine, const Command& command);

// SAMPLE;ALL: the rows down to the last that holds a value.
void SampleAllRows(Engine& engine);

enum class SampleChange { Reject, Include };

// Changes the current sample by a condition, a list of tags or "NAMELIST=.", with or without NEW.
// Fails, and leaves the sample as it was, if no row would remain.
void DefineSampleTags(Engine& engine, SampleChange change, std::string_view specification);

}  // namespace rorode
