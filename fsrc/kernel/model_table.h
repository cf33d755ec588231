// Which estimator carries out which model code.
#pragma once

#include <string_view>

#include "common/command.h"

namespace rorode {

// A code without an estimator is reported as not available, under the name `verb` if one is given.
void DispatchModel(Engine& engine, ModelCode model, const ModelOptions& options,
                   std::string_view verb = {});

}  // namespace rorode
