/*
 * Computes interval and rectangle probabilities with their slopes in the limits, in forms that
 * keep digits in the tails. In one dimension F is subtracted at two ends measured from the nearer
 * tail, and logarithms with an infinite limit use one-sided functions. A rectangle takes its value
 * from four orthants after reflection, and its slopes from its edges, which call ProbabilityOf in
 * turn.
 */
#include "likelihoods/ordered/intervals.h"

#include <algorithm>

#include "criteria/link.h"
#include "numerics/probability/bivariate_normal.h"
#include "numerics/probability/normal.h"

namespace rorode {
namespace {

bool IsInUpperHalf(Interval limits) { return limits.lower > -limits.upper; }

// F at the two limits, or F - 1 where that has more digits to subtract.
struct Ends {
  Derivatives lower;
  Derivatives upper;
};

// Between 8 and 9 the normal F is almost 1 at both ends and their difference would lose its
// digits. There F - 1, minus the upper tail, is used at both ends, which leaves the difference
// unchanged.
Ends EndsOf(LinkCdf link, Interval limits) {
  const bool from_above = IsInUpperHalf(limits);
  const auto at = [&](double t) -> Derivatives {
    if (std::isinf(t)) return {(t > 0 ? 1.0 : 0.0) - (from_above ? 1.0 : 0.0)};
    if (!from_above) return Cdf(link, t);
    const Derivatives tail = Complement(link, t);
    return {-tail.value, -tail.first, -tail.second};
  };
  return {at(limits.lower), at(limits.upper)};
}

// ln P from the ratios of P's own derivatives to P.
LogInterval FromRatios(double log_probability, LimitSlopes first, LimitSlopes second) {
  return {log_probability,
          first,
          {second.lower - first.lower * first.lower, second.upper - first.upper * first.upper}};
}

double LowerOrthant(double x, double y, double rho) {
  if (x == -kUnbounded || y == -kUnbounded) return 0;
  if (x == kUnbounded || y == kUnbounded) return StandardNormalCdf(std::min(x, y));
  return ExactBivariateNormalUpper(-x, -y, rho);
}

double RectangleMass(Interval x, Interval y, double rho) {
  // Negating one variable reverses its interval and the sign of rho. The reflected interval is not
  // in the upper half, so each variable is reflected at most once.
  if (IsInUpperHalf(x)) return RectangleMass({-x.upper, -x.lower}, y, -rho);
  if (IsInUpperHalf(y)) return RectangleMass(x, {-y.upper, -y.lower}, -rho);
  return LowerOrthant(x.upper, y.upper, rho) - LowerOrthant(x.lower, y.upper, rho) -
         LowerOrthant(x.upper, y.lower, rho) + LowerOrthant(x.lower, y.lower, rho);
}

// The mass along an edge of the rectangle, and the density at its upper end less that at its lower.
struct Edge {
  double mass = 0;
  double corners = 0;
};

Edge EdgeAt(double limit, Interval other, double rho) {
  if (std::isinf(limit)) return {};
  const double precision = 1 / std::sqrt((1 - rho) * (1 + rho));
  const double density = StandardNormalDensity(limit);
  // Given one variable at the limit, the other is normal with mean rho * limit and variance 1 -
  // rho^2, so rho must lie strictly between -1 and 1.
  const IntervalProbability given =
      ProbabilityOf(LinkCdf::Normal, other.Less(rho * limit).Times(precision));
  return {density * given.value, -density * precision * given.first.index()};
}

}  // namespace

IntervalProbability ProbabilityOf(LinkCdf link, Interval limits) {
  // Negated so that NaN limits also give 0.
  if (!(limits.lower < limits.upper)) return {};
  const auto [lower, upper] = EndsOf(link, limits);
  return {upper.value - lower.value, {-lower.first, upper.first}};
}

LogInterval LogProbabilityOf(LinkCdf link, Interval limits) {
  if (limits.lower == -kUnbounded) {
    if (limits.upper == kUnbounded) return {};
    const Derivatives d = LogCdf(link, limits.upper);
    return {d.value, {0, d.first}, {0, d.second}};
  }
  if (limits.upper == kUnbounded) {
    const Derivatives d = LogComplement(link, limits.lower);
    return {d.value, {d.first, 0}, {d.second, 0}};
  }
  if (!(limits.lower < limits.upper)) return {-kUnbounded};
  if (link == LinkCdf::Normal) {
    const auto [log_probability, lower, upper] = LogNormalInterval(limits.lower, limits.upper);
    // The slope of the normal density at t is -t times the density, hence the limits as factors.
    return FromRatios(log_probability, {-lower, upper},
                      {limits.lower * lower, -limits.upper * upper});
  }
  const auto [lower, upper] = EndsOf(link, limits);
  const double p = upper.value - lower.value;
  return FromRatios(std::log(p), {-lower.first / p, upper.first / p},
                    {-lower.second / p, upper.second / p});
}

RectangleProbability NormalRectangle(Interval x, Interval y, double rho) {
  if (!(x.lower < x.upper && y.lower < y.upper)) return {};
  const Edge left = EdgeAt(x.lower, y, rho);
  const Edge right = EdgeAt(x.upper, y, rho);
  // The orthants can cancel to slightly below 0. The slope of an orthant in rho is the joint
  // density at its corner, which the edges' corners combine.
  return {std::max(RectangleMass(x, y, rho), 0.0),
          {-left.mass, right.mass},
          {-EdgeAt(y.lower, x, rho).mass, EdgeAt(y.upper, x, rho).mass},
          right.corners - left.corners};
}

}  // namespace rorode
