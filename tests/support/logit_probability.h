// The logit probability of a choice, for tests that write out the likelihood of a choice model.
#pragma once

#include <functional>

#include "numerics/matrix.h"

namespace rorode {

// The logit probability of the alternative marked 1 in `chosen` among its rows first to
// first + count - 1, the utility of row j being utility(j).
double ChosenLogitProbability(const Vector& chosen, size_t first, size_t count,
                              const std::function<double(size_t)>& utility);

// The utility of row j in the random regret form, of two attributes x1 and x2 of coefficients b1
// and b2: minus the sum, over the other rows of its situation (first to first + count - 1), of
// ln(1 + exp(b (x_other - x_j))) of each attribute.
double MinusRegret(const Vector& x1, const Vector& x2, size_t first, size_t count, size_t j,
                   double b1, double b2);

}  // namespace rorode
