// The road of a model command: its subsamples, its options, its estimator, and what is put back
// after.
#pragma once

#include "common/command.h"

namespace rorode {

void RunModelCommand(Engine& engine, const Command& command);

}  // namespace rorode
