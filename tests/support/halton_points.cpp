/*
 * Gives each individual its own block of consecutive indices, and inverts points to normals.
 */
#include "support/halton_points.h"

#include "numerics/probability/normal.h"
#include "numerics/random/halton.h"

namespace rorode {

std::int64_t HaltonIndex(size_t individual, size_t draws, size_t r) {
  // With 40 draws, individual 2's point 3 has index 10 + 80 + 3 + 1 = 94.
  return static_cast<std::int64_t>(10 + individual * draws + r + 1);
}

double HaltonNormal(std::int64_t index, std::int64_t base) {
  return InverseNormalCdf(*RadicalInverse(index, base));
}

}  // namespace rorode
