// Halton sequences, and the tables of uniform draws over which simulated estimators integrate.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "numerics/matrix.h"
#include "numerics/random/generator.h"

namespace rorode {

// The base of each dimension.
inline constexpr std::array<std::int64_t, 25> kHaltonPrimes = {
    2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97};

// The first points of the sequences move together across dimensions, so they are left out.
inline constexpr std::int64_t kHaltonBurnIn = 10;

// The digits of the index, mirrored about the point. Needs 1 < base < 100 and 0 < index <= 1e9.
std::optional<double> RadicalInverse(std::int64_t index, std::int64_t base);
// The same for any base above 1, without the checks.
double MirrorDigits(std::int64_t index, std::int64_t base);

struct DrawShape {
  size_t units = 0;
  size_t dimensions = 0;
  size_t draws = 0;  // for each unit and dimension
};

class DrawMatrix {
 public:
  static constexpr size_t kCapacity = 100'000;

  DrawMatrix(DrawShape shape, Matrix values) : shape_(shape), values_(std::move(values)) {}

  const DrawShape& shape() const { return shape_; }
  VectorView draws(size_t unit, size_t dimension) const {
    return values_.row(unit * shape_.dimensions + dimension);
  }

 private:
  DrawShape shape_;
  Matrix values_;
};

// Each fails if the shape holds more than DrawMatrix::kCapacity values.
std::optional<DrawMatrix> BuildUniformDraws(RandomGenerator& random, DrawShape shape);
// One value in each of `draws` equal strata, in random order.
std::optional<DrawMatrix> BuildShuffledUniformDraws(RandomGenerator& random, DrawShape shape);
// Each unit takes the points after those of the unit before. Also fails above 25 dimensions.
std::optional<DrawMatrix> BuildHaltonDraws(DrawShape shape);

}  // namespace rorode
