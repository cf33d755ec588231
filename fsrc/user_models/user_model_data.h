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

// The weights of GMM for the moments e(j) z of the equations, from the residuals of each: the
// inverse of the sum of the moments' outer products, with the autocovariances of up to `lags` lags
// weighted 1 - l/(lags + 1), over the observations of the sample in their order. Without lags a
// singular sum falls back to the weights of nonlinear 2SLS or 3SLS, (Z'Z)^-1, and says so once:
// not again where an earlier step of the same estimation fell back.
struct MomentWeights {
  SymmetricMatrix weights;
  size_t lags = 0;
  bool of_instruments_only = false;  // the fallback
};
MomentWeights GmmWeights(Engine& engine, const UserModelData& data,
                         const std::vector<Vector>& residuals, size_t lags,
                         bool fell_back_before = false);

}  // namespace rorode
