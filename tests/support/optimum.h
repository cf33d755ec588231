// A check that estimates sit at a maximum of a log likelihood written out in the test.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "numerics/matrix.h"

namespace rorode {

// Expects `log_likelihood` at b moved by each of `steps` along each parameter in `along` to fall
// below `logl`, the value at b. A failure names the parameter and the step.
void ExpectNoBetterMove(const Vector& b, double logl,
                        const std::function<double(const Vector&)>& log_likelihood,
                        const std::vector<size_t>& along,
                        std::initializer_list<double> steps = {-1e-3, 1e-3});
// The same along every parameter, by 1e-3 either way.
void ExpectNoBetterMove(const Vector& b, double logl,
                        const std::function<double(const Vector&)>& log_likelihood);

// Expects the estimates b, of log likelihood `logl`, at the maximum of the one written out:
// `log_likelihood` at b is `logl`, to 1e-8 of it, and no move by `steps` along a parameter in
// `along` (every one when empty) does better.
void ExpectTheMaximum(const Vector& b, double logl,
                      const std::function<double(const Vector&)>& log_likelihood,
                      const std::vector<size_t>& along = {},
                      std::initializer_list<double> steps = {-1e-3, 1e-3});

}  // namespace rorode
