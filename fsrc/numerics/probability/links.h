// The distributions of the binary choice models. Their values and derivatives, accurate in both
// tails, are those of estimation/criteria/link.h; this room has only what CALC needs as well.
#pragma once

#include <span>

namespace rorode {

enum class LinkCdf { Normal, Logistic, ComplementaryLogLog, Gompertz, Arctangent };

// The logistic distribution.
struct LogisticPoint {
  double cdf;
  double density;
  double density_slope;
};
LogisticPoint LogisticCdfWithDerivatives(double x);
// ln F(x) for each element of x, with its slope 1 - F(x) and its second derivative -F (1 - F),
// each into a span of the same size: whole blocks at once, with the exp and log of
// numerics/lanes.h.
void LogLogisticCdf(std::span<const double> x, std::span<double> log_cdf, std::span<double> slope,
                    std::span<double> curvature);
double LogisticPdf(double x);
// F(x) and the density F (1 - F) for each element of x, into spans of the same size: whole blocks
// at once, with the exp of numerics/lanes.h.
void LogisticCdf(std::span<const double> x, std::span<double> cdf, std::span<double> density);

}  // namespace rorode
