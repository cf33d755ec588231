#include "numerics/probability/links.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numerics/probability/normal.h"

namespace rorode {

double BinaryChoiceLinkCdf(double x, LinkCdf link) {
  switch (link) {
    case LinkCdf::Logistic:
      return LogisticCdf(x);
    case LinkCdf::ComplementaryLogLog:
      return ComplementaryLogLogCdf(x);
    case LinkCdf::Gompertz:
      return GompertzCdf(x);
    case LinkCdf::Arctangent:
      return ArctanExpCdf(x);
    case LinkCdf::Normal:
      break;
  }
  return NormalCdfBounded(x);
}

double LogisticCdf(double x) {
  if (x < -30.0) return 0.0;
  return x > 30.0 ? 1.0 : 1.0 / (1.0 + std::exp(-x));
}

double ComplementaryLogLogCdf(double x) {
  if (x < -15.0) return 0.0;
  return x > 3.0 ? 1.0 : -std::expm1(-std::exp(x));
}

double GompertzCdf(double x) {
  if (x < -5.0) return 0.0;
  return x > 15.0 ? 1.0 : std::exp(-std::exp(-x));
}

double ArctanExpCdf(double x) {
  return 2.0 * std::numbers::inv_pi * std::atan(std::exp(std::min(x, 15.0)));
}

LogisticPoint LogisticCdfWithDerivatives(double x) {
  const double odds = std::exp(-std::abs(x));
  const double larger = 1.0 / (1.0 + odds);
  const double smaller = odds * larger;
  const double cdf = x < 0.0 ? smaller : larger;
  const double density = smaller * larger;
  return {cdf, density, (1.0 - 2.0 * cdf) * density};
}

double LogisticPdf(double x) { return LogisticCdfWithDerivatives(x).density; }

}  // namespace rorode
