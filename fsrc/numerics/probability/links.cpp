#include "numerics/probability/links.h"

#include <cmath>

namespace rorode {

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
