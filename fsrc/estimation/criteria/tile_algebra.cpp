/*
 * Computes the weighted cross products of columns over a tile: AddTileProducts weights each left
 * column once with MultiplyElements and then takes its TileDot with the right columns.
 */
#include "criteria/tile_algebra.h"

#include <array>

namespace rorode {

// Eight running sums keep the vector units busy, and fix the order of the additions.
double TileDot(VectorView a, VectorView b) {
  assert(a.size() == b.size());
  constexpr size_t kLanes = 8;
  const double* const x = a.data();
  const double* const y = b.data();
  // With 19 elements whole is 16: two rounds fill the lanes, and the last three products join the
  // sum one by one.
  const size_t whole = a.size() - a.size() % kLanes;
  std::array<double, kLanes> lanes{};
  double* const lane = lanes.data();
  for (size_t t = 0; t < whole; t += kLanes) {
#pragma GCC unroll 8
    for (size_t l = 0; l < kLanes; ++l) lane[l] += x[t + l] * y[t + l];
  }
  double sum = 0;
  for (const double part : lanes) sum += part;
  for (size_t t = whole; t < a.size(); ++t) sum += x[t] * y[t];
  return sum;
}

void MultiplyElements(VectorView a, VectorView b, std::span<double> product) {
  assert(a.size() == product.size() && b.size() == product.size());
  const double* const x = a.data();
  const double* const y = b.data();
  double* const to = product.data();
#pragma omp simd
  for (size_t t = 0; t < product.size(); ++t) to[t] = x[t] * y[t];
}

void AddTileProducts(ParameterColumns left, VectorView weights, ParameterColumns right,
                     SymmetricMatrix& sum) {
  Vector weighted(weights.size());
  for (size_t j = 0; j < left.columns.size(); ++j) {
    MultiplyElements(weights, left.columns[j], weighted);
    const size_t row = left.first_parameter + j;
    // Stops at the diagonal: with both sides starting at parameter 2, row 3 takes columns 2 and 3
    // and leaves the rest to symmetry.
    for (size_t k = 0; k < right.columns.size() && right.first_parameter + k <= row; ++k) {
      sum(row, right.first_parameter + k) += TileDot(weighted, right.columns[k]);
    }
  }
}

}  // namespace rorode
