/*
 * Each copula computes its value first and then passes it through one shared check, which turns
 * arguments outside the open unit square, NaN and overflow into no result.
 */
#include "numerics/probability/copulas.h"

#include <algorithm>
#include <cmath>

#include "numerics/probability/bivariate_normal.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

std::optional<double> InsideUnitSquare(double u, double v, double value) {
  if (u > 0.0 && u < 1.0 && v > 0.0 && v < 1.0 && std::isfinite(value)) return value;
  return std::nullopt;
}

}  // namespace

std::optional<double> FgmCopula(double u, double v, double theta) {
  return InsideUnitSquare(u, v, u * v * (1.0 + theta * (1.0 - u) * (1.0 - v)));
}

std::optional<double> ClaytonCopula(double u, double v, double theta) {
  if (theta == 0.0) return InsideUnitSquare(u, v, u * v);
  // With u = v = 0.2 and theta = 1 the sum is -0.6; unheld, a fractional power of it would be NaN.
  const double base = std::max(0.0, std::pow(u, theta) + std::pow(v, theta) - 1.0);
  return InsideUnitSquare(u, v, std::pow(base, 1.0 / theta));
}

std::optional<double> FrankCopula(double u, double v, double theta) {
  // The limit, since the ratio below would be 0 / 0.
  if (theta == 0.0) return InsideUnitSquare(u, v, u * v);
  // Dividing first avoids overflow: for theta = 500 and u = v = 0.9, e^900 would overflow, but
  // e^-50 e^450 does not.
  const double ratio = std::expm1(theta * u) / std::expm1(theta) * std::expm1(theta * v);
  return InsideUnitSquare(u, v, std::log1p(ratio) / theta);
}

std::optional<double> GaussianCopula(double u, double v, double r) {
  return InsideUnitSquare(u, v, BivariateNormalCdf(InverseNormalCdf(u), InverseNormalCdf(v), r));
}

}  // namespace rorode
