// The logit probability of a choice, for tests that write out the likelihood of a choice model.
#pragma once

#include <functional>

#include "numerics/matrix.h"

namespace rorode {

// The logit probability of the alternative marked 1 in `chosen` among its rows first to
// first + count - 1, the utility of row j being utility(j).
double ChosenLogitProbability(const Vector& chosen, size_t first, size_t count,
                              const std::function<double(size_t)>& utility);

}  // namespace rorode
