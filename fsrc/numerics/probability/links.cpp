/*
 * Computes the logistic distribution, for one value or for blocks of lanes. Both ways start from
 * e^-|x|, which lies between 0 and 1, and derive F and 1 - F from it without subtracting from 1,
 * so the small one keeps its digits. The sign of x then decides which of the two is F.
 */
#include "numerics/probability/links.h"

#include <algorithm>
#include <cmath>

#include "numerics/lanes.h"

namespace rorode {

LogisticPoint LogisticCdfWithDerivatives(double x) {
  const double odds = std::exp(-std::abs(x));
  const double larger = 1.0 / (1.0 + odds);
  const double smaller = odds * larger;
  // At x = -2 odds is 0.135, larger 0.881 and smaller 0.119, which is F; at x = 2 F is 0.881.
  const double cdf = x < 0.0 ? smaller : larger;
  const double density = smaller * larger;
  return {cdf, density, (1.0 - 2.0 * cdf) * density};
}

double LogisticPdf(double x) { return LogisticCdfWithDerivatives(x).density; }

namespace {

// F(x) = 1 / (1 + e^-x) of four lanes, from e^-|x| so that nothing overflows: the larger of F and
// 1 - F, the smaller, and e^-|x|.
struct LogisticLanes {
  Lanes odds;
  Lanes larger;
  Lanes smaller;
};

[[gnu::always_inline]] inline LogisticLanes LogisticOf(Lanes x) {
  const Lanes odds = Exp(x < 0.0 ? x : -x);
  const Lanes larger = 1.0 / (1.0 + odds);
  return {odds, larger, odds * larger};
}

}  // namespace

RORODE_WIDE_VECTORS void LogLogisticCdf(std::span<const double> x, std::span<double> log_cdf,
                                        std::span<double> slope, std::span<double> curvature) {
  for (std::size_t place = 0; place < x.size(); place += kLanes) {
    // The last block takes what is left: 10 values in lanes of 4 end with a count of 2.
    const std::size_t count = std::min(kLanes, x.size() - place);
    const Lanes at = LoadPartial(&x[place], count);
    const auto below = at < 0.0;
    const auto [odds, larger, smaller] = LogisticOf(at);
    // Below 0, F = e^x / (1 + e^x), so ln F = x - ln(1 + e^x). The logarithm of smaller itself
    // would be lost once e^x underflows.
    StorePartial(&log_cdf[place], (below ? at : Lanes{}) - LogOnePlus(odds), count);
    StorePartial(&slope[place], below ? larger : smaller, count);
    StorePartial(&curvature[place], -larger * smaller, count);
  }
}

RORODE_WIDE_VECTORS void LogisticCdf(std::span<const double> x, std::span<double> cdf,
                                     std::span<double> density) {
  for (std::size_t place = 0; place < x.size(); place += kLanes) {
    const std::size_t count = std::min(kLanes, x.size() - place);
    const Lanes at = LoadPartial(&x[place], count);
    const auto [odds, larger, smaller] = LogisticOf(at);
    StorePartial(&cdf[place], at < 0.0 ? smaller : larger, count);
    StorePartial(&density[place], smaller * larger, count);
  }
}

}  // namespace rorode
