// The distributions of the binary choice models. Their values and derivatives, accurate in both
// tails, are those of estimation/criteria/link.h; this room has only what CALC needs as well.
#pragma once

namespace rorode {

enum class LinkCdf { Normal, Logistic, ComplementaryLogLog, Gompertz, Arctangent };

// The logistic distribution.
struct LogisticPoint {
  double cdf;
  double density;
  double density_slope;
};
LogisticPoint LogisticCdfWithDerivatives(double x);
double LogisticPdf(double x);

}  // namespace rorode
