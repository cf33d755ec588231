// Many verbs are variants of a smaller set of estimators: which serves each, and in what form.
#pragma once

#include "common/model_options.h"

namespace rorode {

// Sets the code of the estimator that serves options.code, the fields that the verb stands for, and
// the estimator's usual algorithm. Some verbs also add, drop or reword specifications.
void RewriteModelCode(Engine& engine, ModelOptions& options);

}  // namespace rorode
