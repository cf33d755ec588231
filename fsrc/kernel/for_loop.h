// FOR[...] on a model command: the model once for each value of a variable or tag, and perhaps on
// the pooled sample, with a test of their homogeneity.
#pragma once

#include <functional>

#include "common/command.h"

namespace rorode {

bool HasForLoop(const Command& command);

// `estimate` gets the command without its FOR[...] and says whether it succeeded. True if all did.
// Unless the command `fits_model`, there is nothing to test.
bool RunForLoop(Engine& engine, const Command& command, bool fits_model,
                const std::function<bool(const Command&)>& estimate);

}  // namespace rorode
