// From the text of a model command to what its estimator needs.
#pragma once

#include <string_view>

#include "common/model_options.h"

namespace rorode {

// Marks the observations of the last model.
inline constexpr std::string_view kEstimationSampleVariable = "_SAMPLE_";

// Reads the specifications ("LHS=Y;RHS=ONE,X") and prepares the data for the model: it narrows the
// current sample by IF[...] and SKIP, which the caller is to undo, and makes the variables that the
// model fills. If anything is wrong it fails, and the data and the sample are as they were.
//
// The specifications of NAMELIST and ROSTER are only separated.
ModelOptions ParseModelOptions(Engine& engine, ModelCode verb, std::string_view text);

}  // namespace rorode
