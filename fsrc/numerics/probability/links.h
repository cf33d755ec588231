// The distribution functions of the binary choice models, as predictions use them: each is exactly
// 0 or 1 beyond its cut-offs.
#pragma once

namespace rorode {

enum class LinkCdf { Normal, Logistic, ComplementaryLogLog, Gompertz, Arctangent };

double BinaryChoiceLinkCdf(double x, LinkCdf link);

double LogisticCdf(double x);             // cut off beyond ±30
double ComplementaryLogLogCdf(double x);  // 1 - exp(-e^x), cut off below -15 and above 3
double GompertzCdf(double x);             // exp(-e^-x), cut off below -5 and above 15
double ArctanExpCdf(double x);            // (2/π) atan(e^x), with x at most 15

// The logistic distribution with no cut-off.
struct LogisticPoint {
  double cdf;
  double density;
  double density_slope;
};
LogisticPoint LogisticCdfWithDerivatives(double x);
double LogisticPdf(double x);

}  // namespace rorode
