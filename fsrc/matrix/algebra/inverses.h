// Inverses whose test of singularity does not depend on the units of the rows and columns.
#pragma once

#include <optional>

#include "common/message_table.h"
#include "numerics/matrix.h"

namespace rorode::matrix {

Matrix Inverse(const Matrix& a, Message if_singular);
// These read the lower triangle. The factor L has LL' = A.
Matrix LowerFactor(const Matrix& a, Message if_not_definite);
Matrix DefiniteInverse(const Matrix& a, Message if_not_definite);
// By the Cholesky factor if the matrix is symmetric and has one.
Matrix MomentInverse(const Matrix& a, Message if_singular);

// The inverse if there is one. Otherwise the rows and columns that depend on earlier ones are zero,
// and the others hold the inverse of what is left, so that AGA = A.
Matrix GeneralisedInverse(const Matrix& a);

}  // namespace rorode::matrix
