// Kendall's rank correlation.
#pragma once

#include "numerics/matrix.h"

namespace rorode {

// Tau-b, which allows for ties; 0 if either series is constant. It takes O(n log n) time, by the
// method of Knight (1966).
double KendallTau(VectorView x, VectorView y);

}  // namespace rorode
