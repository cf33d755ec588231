// An inverse that never fails: for the variance matrices of tests, which may be singular.
#pragma once

#include "numerics/matrix.h"

namespace rorode {

// Gauss-Jordan elimination without pivoting. A pivot of magnitude at most 1e-10 leaves its row and
// column 0, which gives a generalised inverse.
Matrix InvertMatrixGaussJordan(Matrix a);

}  // namespace rorode
