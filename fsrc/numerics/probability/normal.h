// The standard normal distribution.
#pragma once

#include <optional>
#include <span>

namespace rorode {

inline constexpr double kInverseRootTwoPi = 0.3989422804014326779;
inline constexpr double kLogRootTwoPi = 0.9189385332046727418;

// ---- Exact for every argument, with full relative accuracy in both tails.

double StandardNormalCdf(double x);
double StandardNormalDensity(double x);
inline double LogStandardNormalDensity(double x) { return -0.5 * x * x - kLogRootTwoPi; }

// P(|Z| > |z|)
double NormalPValue(double z);

// What a probit or a censored observation needs, for at most one exp and one log. The slope of
// ln Φ is `mills`, and its second derivative is -mills * (x + mills).
struct NormalLogCdf {
  double log_cdf;  // ln Φ(x)
  double mills;    // φ(x) / Φ(x)
};
NormalLogCdf LogNormalCdfWithMills(double x);
// The same for each element of x, into log_cdf and mills of the same size: whole blocks at once,
// within a few units in the last place of the function of one x.
void LogNormalCdfWithMills(std::span<const double> x, std::span<double> log_cdf,
                           std::span<double> mills);

// Φ(x) and φ(x) for one exp.
struct NormalCdfPoint {
  double cdf;
  double density;
};
NormalCdfPoint StandardNormalCdfAndDensity(double x);
// The same for each element of x, into cdf and density of the same size: whole blocks at once, with
// the exp of numerics/lanes.h, so that each element is the same to the last bit on every processor
// and wherever it lies in a block.
void StandardNormalCdfAndDensity(std::span<const double> x, std::span<double> cdf,
                                 std::span<double> density);

// The same for P(lower < Z < upper). Either limit may be infinite; lower must be below upper.
struct NormalLogInterval {
  double log_probability;
  double lower_ratio;  // φ(lower) / P
  double upper_ratio;  // φ(upper) / P
};
NormalLogInterval LogNormalInterval(double lower, double upper);

// Φ⁻¹(p). A p that is not inside (0, 1) is taken as the nearest number that is.
double InverseNormalCdf(double p);

struct NormalQuantile {
  double z;
  double density;
};
// Φ⁻¹(p) and the density there, if 0 < p < 1.
std::optional<NormalQuantile> NormalQuantileAndDensity(double p);

// ---- With the argument held in a range, so that a result can be divided by or logged.

// Φ is strictly between 0 and 1 on this range.
inline constexpr double kLowestNormalArgument = -20.0;
inline constexpr double kHighestNormalArgument = 7.9;

double NormalCdf(double x);

struct NormalPoint {
  double cdf;
  double density;
  double upper_ratio;  // -φ / (1 - Φ), the slope of ln(1 - Φ)
  double lower_ratio;  // φ / Φ, the slope of ln Φ
};
NormalPoint NormalCdfWithMills(double x);

// These hold the argument in [-10, 10].
double NormalPdf(double x);
double NormalPdfDerivative(double x);
double LogNormalPdf(double x);
double NormalHazard(double x);  // φ / (1 - Φ)

}  // namespace rorode
