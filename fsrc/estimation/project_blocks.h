// The held equation, the stored model and the imputation equations in project files.
#pragma once

#include "data/project_commands.h"

namespace rorode {

// For SAVE and LOAD.
ProjectExtension EstimationProjectBlocks();

}  // namespace rorode
