// The functions that build a matrix from sizes, or cut and rearrange one.
#pragma once

#include "matrix/language/context.h"

namespace rorode::matrix {

FunctionTable Constructors();

// INIT(r,c,v) and v[r,c].
Matrix Filled(long rows, long columns, double value);
// IDEN(n), IDEN(n,k) and I[n].
Matrix IdentityOrUnitVector(Context& context, std::string_view arguments);

// The numbers of an argument list; none if it cannot be read.
Vector ReadNumbers(Engine& engine, std::string_view arguments);

}  // namespace rorode::matrix
