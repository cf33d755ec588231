// The sample of a command on the user's functions, and the columns that its functions read.
#pragma once

#include "user_models/user_criterion.h"
#include "user_models/user_function_setup.h"

namespace rorode {

// The current sample with the command's ;Lhs, ;Inst, weights and panel, less the observations at
// which a variable that the functions read is missing.
UserModelData GatherUserModelData(Engine& engine, const ModelOptions& options,
                                  const UserFunctions& functions, size_t equations, bool by_group);

// (Z'Z)^-1 of the instruments; fails if they are collinear.
SymmetricMatrix InstrumentWeights(Engine& engine, const UserModelData& data);

}  // namespace rorode
