/*
 * Inverts a matrix in its own storage, taking the diagonal elements in order as pivots and
 * clearing the rest of each pivot's column.
 */
#include "numerics/gauss_jordan.h"

#include <cmath>
#include <utility>

#include "numerics/linear_algebra.h"

namespace rorode {

Matrix InvertMatrixGaussJordan(Matrix a) {
  assert(a.is_square());
  constexpr double kSmallestPivot = 1e-10;
  const size_t n = a.rows();
  for (size_t i = 0; i < n; ++i) {
    // Written as a negation so that a NaN pivot is zeroed too.
    if (!(std::abs(a(i, i)) > kSmallestPivot)) {
      for (size_t j = 0; j < n; ++j) a(i, j) = a(j, i) = 0.0;
      continue;
    }
    // The 1 put in the pivot's place becomes 1 / pivot when the row is scaled, so the inverse
    // grows where the matrix was.
    const double pivot = std::exchange(a(i, i), 1.0);
    Scale(a.row(i), 1.0 / pivot);
    for (size_t other = 0; other < n; ++other) {
      if (other != i) AddScaled(a.row(other), -std::exchange(a(other, i), 0.0), a.row(i));
    }
  }
  return a;
}

}  // namespace rorode
