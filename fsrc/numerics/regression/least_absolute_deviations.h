// The regression that minimises the sum of absolute residuals.
#pragma once

#include <optional>

#include "numerics/cross_products.h"
#include "numerics/matrix.h"

namespace rorode {

struct LeastAbsoluteDeviationsFit {
  Vector coefficients;
  double sum_of_deviations = 0.0;  // weighted
};

// An intercept is a column of x like any other. Weights (the multiplicities of a bootstrap sample)
// are not negative, and empty for none. Where several fits are equally good this is one of them.
// Fails only if the simplex method does.
std::optional<LeastAbsoluteDeviationsFit> FitLeastAbsoluteDeviations(Columns x, VectorView y,
                                                                     VectorView weights = {});

}  // namespace rorode
