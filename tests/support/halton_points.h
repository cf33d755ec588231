// The Halton points of the mixed choice models, for tests that write out a simulated likelihood.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rorode {

// The index of individual i's point r when each individual has `draws` points: the models skip
// the first ten points of each dimension.
std::int64_t HaltonIndex(size_t individual, size_t draws, size_t r);

// The standard normal at the Halton point of `index` in the prime `base`.
double HaltonNormal(std::int64_t index, std::int64_t base);

}  // namespace rorode
