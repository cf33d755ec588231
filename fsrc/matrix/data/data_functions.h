// The functions of variables over the sample: moments, regressions, copies and decompositions.
#pragma once

#include "matrix/language/context.h"

namespace rorode::matrix {

FunctionTable DataFunctions();

}  // namespace rorode::matrix
