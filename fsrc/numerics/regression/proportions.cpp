/*
 * Turns an observed proportion into an index and a regression weight under one of three links.
 * Extreme proportions are caught first, since a logarithm or the inverse normal could be infinite
 * there, and they get a fixed pair that ignores the caller's weight.
 */
#include "numerics/regression/proportions.h"

#include <algorithm>
#include <cmath>

#include "numerics/probability/normal.h"

namespace rorode {
namespace {

constexpr LinearizedProportion kExtremeProbit{5.0, 1e-5};
constexpr LinearizedProportion kExtremeLogit{9.2102, 1e-4};
constexpr double kSmallestDivisor = 0.01;

bool IsExtreme(double p) { return p <= 0.0001 || p >= 0.9999; }

// At p = 0 the probit's index is -5, at p = 1 it is 5.
LinearizedProportion OnSideOf(double p, LinearizedProportion extreme) {
  return {std::copysign(extreme.index, p - 0.5), extreme.weight};
}

}  // namespace

LinearizedProportion ProbitOfProportion(double p, double weight) {
  if (IsExtreme(p)) return OnSideOf(p, kExtremeProbit);
  const double index = InverseNormalCdf(p);
  const double density = StandardNormalDensity(index);
  // The floors limit the weight in the tails: p = 0.001 divides by 0.01 * 0.999, not 0.001 *
  // 0.999.
  const double variance = std::max(p, kSmallestDivisor) * std::max(1.0 - p, kSmallestDivisor);
  return {index, weight * density * density / variance};
}

LinearizedProportion LogitOfProportion(double p, double weight) {
  if (IsExtreme(p)) return OnSideOf(p, kExtremeLogit);
  return {std::log(p / std::max(1.0 - p, kSmallestDivisor)), weight * p * (1.0 - p)};
}

LinearizedProportion ComplementaryLogLogOfProportion(double p, double weight) {
  if (IsExtreme(p)) return OnSideOf(p, kExtremeProbit);
  return {std::log(-std::log1p(-p)), weight * p / ((1.0 - p) * std::log(p) * std::log(p))};
}

}  // namespace rorode
