// Statistics by the values of a group variable: one row to a group, in order of first appearance.
#pragma once

#include "matrix/language/context.h"

namespace rorode::matrix {

FunctionTable GroupFunctions();

}  // namespace rorode::matrix
