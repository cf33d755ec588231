/*
 * Builds tables of uniform draws, pseudo-random, shuffled or Halton, with one row for each
 * dimension of each unit. BuildDraws checks the shape, allocates the table and calls a filler row
 * by row, so the random builders use up the generator in storage order. The Halton points come
 * from RadicalInverse, the checked form of MirrorDigits.
 */
#include "numerics/random/halton.h"

#include <algorithm>

#include "numerics/series.h"

namespace rorode {
namespace {

// Calls fill(unit, dimension, draws) for each series, in the order of storage.
template <class Fill>
std::optional<DrawMatrix> BuildDraws(DrawShape shape, Fill fill) {
  // Each extent is tested first so that the product cannot overflow: three extents of 100,000 give
  // at most 1e15.
  if (std::max({shape.units, shape.dimensions, shape.draws}) > DrawMatrix::kCapacity ||
      shape.units * shape.dimensions * shape.draws > DrawMatrix::kCapacity) {
    return std::nullopt;
  }
  Matrix values(shape.units * shape.dimensions, shape.draws);
  // A shape with a zero extent succeeds with an empty table, and fill is not called.
  for (size_t row = 0; row < values.rows() && !values.empty(); ++row) {
    fill(row / shape.dimensions, row % shape.dimensions, values.row(row));
  }
  return DrawMatrix(shape, std::move(values));
}

void FillWithUniforms(RandomGenerator& random, std::span<double> values) {
  for (double& value : values) value = random.DrawUniform();
}

}  // namespace

std::optional<double> RadicalInverse(std::int64_t index, std::int64_t base) {
  if (base < 2 || base > 99 || index < 1 || index > 1'000'000'000) return std::nullopt;
  return MirrorDigits(index, base);
}

// Index 6 in base 2 is 110, mirrored to 011, so the result is 3 / 8 = 0.375. Whole numbers are
// accumulated and divided once, which leaves a single rounding.
double MirrorDigits(std::int64_t index, std::int64_t base) {
  std::int64_t mirrored = 0;
  std::int64_t denominator = 1;
  for (; index > 0; index /= base) {
    mirrored = mirrored * base + index % base;
    denominator *= base;
  }
  return static_cast<double>(mirrored) / static_cast<double>(denominator);
}

std::optional<DrawMatrix> BuildUniformDraws(RandomGenerator& random, DrawShape shape) {
  return BuildDraws(
      shape, [&](size_t, size_t, std::span<double> draws) { FillWithUniforms(random, draws); });
}

std::optional<DrawMatrix> BuildShuffledUniformDraws(RandomGenerator& random, DrawShape shape) {
  return BuildDraws(shape, [&](size_t, size_t, std::span<double> draws) {
    // One offset serves the whole series, so its values are evenly spaced: 4 draws with offset 0.5
    // give 0.125, 0.375, 0.625 and 0.875 in some order.
    const double offset = random.DrawUniform();
    Vector keys(draws.size());
    FillWithUniforms(random, keys);
    const std::vector<size_t> strata = SortOrder(keys);
    for (size_t i = 0; i < draws.size(); ++i) {
      draws[i] = (static_cast<double>(strata[i]) + offset) / static_cast<double>(draws.size());
    }
  });
}

std::optional<DrawMatrix> BuildHaltonDraws(DrawShape shape) {
  if (shape.dimensions > kHaltonPrimes.size()) return std::nullopt;
  return BuildDraws(shape, [](size_t unit, size_t dimension, std::span<double> draws) {
    std::int64_t index = kHaltonBurnIn + static_cast<std::int64_t>(unit * draws.size());
    // The dereference relies on the capacity check, which keeps the index at or below 100,010, and
    // on bases of at most 97.
    for (double& draw : draws) draw = *RadicalInverse(++index, kHaltonPrimes[dimension]);
  });
}

}  // namespace rorode
