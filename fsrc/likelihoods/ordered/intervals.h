// The probability that a latent error lies between two limits, which may be infinite.
#pragma once

#include <cmath>
#include <limits>

#include "numerics/probability/links.h"

namespace rorode {

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// A limit as a factor of a density, which vanishes where the limit is infinite.
inline double FiniteLimit(double limit) { return std::isinf(limit) ? 0 : limit; }

struct Interval {
  double lower = -kUnbounded;
  double upper = kUnbounded;

  static Interval Below(double limit) { return {-kUnbounded, limit}; }
  static Interval Above(double limit) { return {limit, kUnbounded}; }
  Interval Less(double index) const { return {lower - index, upper - index}; }
  Interval Times(double factor) const { return {lower * factor, upper * factor}; }
};

// The derivatives of something with respect to the two limits of an interval.
struct LimitSlopes {
  double lower = 0;
  double upper = 0;

  // With respect to an index that is subtracted from both.
  double index() const { return -(lower + upper); }
  // With respect to the logarithm of a scale by which both have been divided.
  double log_scale(Interval limits) const {
    return -(lower * FiniteLimit(limits.lower) + upper * FiniteLimit(limits.upper));
  }
  LimitSlopes Times(double factor) const { return {lower * factor, upper * factor}; }
};

// F(upper) - F(lower), and 0 for limits out of order.
struct IntervalProbability {
  double value = 0;
  LimitSlopes first;
};
IntervalProbability ProbabilityOf(LinkCdf link, Interval limits);

// Its logarithm, accurate in both tails. The mixed second derivative is -first.lower * first.upper.
struct LogInterval {
  double value = 0;
  LimitSlopes first;
  LimitSlopes second;
};
LogInterval LogProbabilityOf(LinkCdf link, Interval limits);

// The probability that two standard normals with correlation rho lie in their intervals.
struct RectangleProbability {
  double value = 0;
  LimitSlopes x;
  LimitSlopes y;
  double rho = 0;
};
RectangleProbability NormalRectangle(Interval x, Interval y, double rho);

}  // namespace rorode
