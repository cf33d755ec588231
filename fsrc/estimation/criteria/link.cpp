/*
 * Gives the probability F(t) of each link, its logarithm, their first two derivatives and the
 * quantiles, for one index or, for the normal and logistic links, for whole blocks. The
 * complements come from the same code as F, by way of Mirror and Reflected: 1 - F(t) is the
 * mirrored distribution at -t, so nothing is subtracted from 1 in a tail. LogBernoulli joins the
 * logarithms of both sides, and its block form works through its spans in pieces on the stack.
 */
#include "criteria/link.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <numbers>

#include "numerics/probability/normal.h"

namespace rorode {
namespace {

using std::numbers::pi;

// e^t, with t held where the products below stay finite.
double BoundedExp(double t) { return std::exp(std::clamp(t, -300.0, 300.0)); }

// The distribution of -e, for which 1 - F(t) is F(-t).
LinkCdf Mirror(LinkCdf link) {
  // The complement of the complementary log-log link, exp(-e^t), is the Gompertz cdf exp(-e^-t)
  // taken at -t. The other links are symmetric.
  if (link == LinkCdf::ComplementaryLogLog) return LinkCdf::Gompertz;
  return link == LinkCdf::Gompertz ? LinkCdf::ComplementaryLogLog : link;
}

// The chain rule for a function of -t: the sign turns once for the first derivative and twice for
// the second.
Derivatives Reflected(Derivatives d) { return {d.value, -d.first, d.second}; }

Derivatives LogOf(Derivatives d) {
  // Needs d.value > 0. With F = 0.5, f = 0.25 and f' = 0 the result is ln 0.5, 0.5 and -0.25.
  const double slope = d.first / d.value;
  return {std::log(d.value), slope, d.second / d.value - slope * slope};
}

Derivatives LogLogistic(double t) {
  // The exponential of -|t| cannot overflow. At t = -800 it is 0 and the result is still -800 with
  // slope 1, where the logarithm of a computed F would be minus infinity.
  const double e = std::exp(-std::abs(t));
  const double larger = 1 / (1 + e);
  const double smaller = e * larger;
  return {std::min(t, 0.0) - std::log1p(e), t < 0 ? larger : smaller, -larger * smaller};
}

}  // namespace

Derivatives Cdf(LinkCdf link, double t) {
  switch (link) {
    case LinkCdf::Normal: {
      const double density = StandardNormalDensity(t);
      return {StandardNormalCdf(t), density, -t * density};
    }
    case LinkCdf::Logistic: {
      const LogisticPoint point = LogisticCdfWithDerivatives(t);
      return {point.cdf, point.density, point.density_slope};
    }
    case LinkCdf::ComplementaryLogLog: {
      const double e = BoundedExp(t);
      const double density = e * std::exp(-e);
      // expm1 keeps the digits of a small e: at t = -40, 1 - exp(-e) would come out as 0.
      return {-std::expm1(-e), density, (1 - e) * density};
    }
    case LinkCdf::Gompertz: {
      const double e = BoundedExp(-t);
      const double cdf = std::exp(-e);
      return {cdf, cdf * e, cdf * e * (e - 1)};
    }
    case LinkCdf::Arctangent:
      break;
  }
  const double e = BoundedExp(t);
  const double density = 2 / pi / (e + 1 / e);
  return {2 / pi * std::atan(e), density, -std::tanh(t) * density};
}

Derivatives Complement(LinkCdf link, double t) { return Reflected(Cdf(Mirror(link), -t)); }

Derivatives LogCdf(LinkCdf link, double t) {
  if (link == LinkCdf::Normal) {
    const auto [log_cdf, mills] = LogNormalCdfWithMills(t);
    return {log_cdf, mills, -mills * (t + mills)};
  }
  if (link == LinkCdf::Logistic) return LogLogistic(t);
  if (link == LinkCdf::Gompertz) {
    // Taken without the cdf, which underflows: at t = -10, e is about 22026 and exp(-e) is 0, but
    // ln F is -22026.
    const double e = BoundedExp(-t);
    return {-e, e, -e};
  }
  return LogOf(Cdf(link, t));
}

Derivatives LogComplement(LinkCdf link, double t) { return Reflected(LogCdf(Mirror(link), -t)); }

Derivatives LogBernoulli(LinkCdf link, double y, double t) {
  if (y * (1 - y) == 0) {
    // One call for both outcomes: a branch on y would be mispredicted half of the time.
    const double sign = 2 * y - 1;
    const bool symmetric = Mirror(link) == link;
    // For y = 0 the sign is -1, and the mirror, which is the link itself if symmetric, is read at
    // -t: the value of LogComplement.
    const Derivatives d = LogCdf(symmetric || y == 1 ? link : Mirror(link), sign * t);
    return {d.value, sign * d.first, d.second};
  }
  const Derivatives one = LogCdf(link, t);
  const Derivatives zero = LogComplement(link, t);
  return {y * one.value + (1 - y) * zero.value, y * one.first + (1 - y) * zero.first,
          y * one.second + (1 - y) * zero.second};
}

bool HasBlockForm(LinkCdf link) { return link == LinkCdf::Normal || link == LinkCdf::Logistic; }

namespace {

// ln F(x) with its two derivatives, for each element of x.
void LogCdf(LinkCdf link, std::span<const double> x, std::span<double> value,
            std::span<double> first, std::span<double> second) {
  if (link == LinkCdf::Normal) {
    LogNormalCdfWithMills(x, value, first);
    // With m = f / F, which is in `first`, the second derivative of ln F is -m (x + m).
    for (size_t i = 0; i < x.size(); ++i) second[i] = -first[i] * (x[i] + first[i]);
  } else {
    LogLogisticCdf(x, value, first, second);
  }
}

}  // namespace

void LogBernoulli(LinkCdf link, std::span<const double> y, std::span<const double> t,
                  std::span<double> value, std::span<double> first, std::span<double> second) {
  assert(HasBlockForm(link) && y.size() == t.size());
  const auto is_outcome = [](double share) { return share * (1 - share) == 0; };
  // One share among the outcomes sends the whole call the longer way, which evaluates the link at
  // both t and -t.
  const bool outcomes = std::ranges::all_of(y, is_outcome);
  // Pieces of a few dozen rows, whose signed indexes and terms of 1 - y stay on the stack, so that
  // a single pair, as a mixture over an effect takes it, costs no allocation.
  constexpr size_t kPiece = 64;
  std::array<double, kPiece> signed_index, zero_value, zero_first, zero_second;
  for (size_t begin = 0; begin < t.size(); begin += kPiece) {
    const size_t n = std::min(kPiece, t.size() - begin);
    const auto piece = [&](std::span<double> of) { return of.subspan(begin, n); };
    const std::span<double> index(signed_index.data(), n);
    const std::span<double> v = piece(value), f = piece(first), s = piece(second);
    if (outcomes) {
      // Both links are symmetric: ln P(y) = ln F(s t), with s = 1 for y = 1 and -1 for y = 0.
      for (size_t i = 0; i < n; ++i) index[i] = (2 * y[begin + i] - 1) * t[begin + i];
      LogCdf(link, index, v, f, s);
      // The derivative is by t and not by the signed index, so the sign comes in once; in the
      // second derivative it squares to 1.
      for (size_t i = 0; i < n; ++i) f[i] *= 2 * y[begin + i] - 1;
      continue;
    }
    // A share: y ln F(t) + (1 - y) ln F(-t), as the function of one pair adds them.
    for (size_t i = 0; i < n; ++i) index[i] = -t[begin + i];
    const std::span<double> zv(zero_value.data(), n), zf(zero_first.data(), n),
        zs(zero_second.data(), n);
    LogCdf(link, t.subspan(begin, n), v, f, s);
    LogCdf(link, index, zv, zf, zs);
    for (size_t i = 0; i < n; ++i) {
      const double share = y[begin + i];
      v[i] = share * v[i] + (1 - share) * zv[i];
      // zf is the slope at -t, so its sign turns.
      f[i] = share * f[i] + (1 - share) * -zf[i];
      s[i] = share * s[i] + (1 - share) * zs[i];
    }
  }
}

Derivatives LogBernoulliAsInBlocks(LinkCdf link, double y, double t) {
  Derivatives d;
  LogBernoulli(link, {&y, 1}, {&t, 1}, {&d.value, 1}, {&d.first, 1}, {&d.second, 1});
  return d;
}

void Cdf(LinkCdf link, std::span<const double> t, std::span<double> value,
         std::span<double> density) {
  assert(HasBlockForm(link) && value.size() == t.size());
  if (link == LinkCdf::Normal) return StandardNormalCdfAndDensity(t, value, density);
  LogisticCdf(t, value, density);
}

Derivatives CdfAsInBlocks(LinkCdf link, double t) {
  double value = 0;
  double density = 0;
  Cdf(link, {&t, 1}, {&value, 1}, {&density, 1});
  return {value, density, CdfSlope(link, t, value, density)};
}

double LinkQuantile(LinkCdf link, double p) {
  switch (link) {
    case LinkCdf::Normal:
      return InverseNormalCdf(p);
    case LinkCdf::Logistic:
      return std::log(p / (1 - p));
    case LinkCdf::ComplementaryLogLog:
      // Solves p = 1 - exp(-e^t); log1p keeps the digits of a small p.
      return std::log(-std::log1p(-p));
    case LinkCdf::Gompertz:
      return -std::log(-std::log(p));
    case LinkCdf::Arctangent:
      break;
  }
  // Inverts F = 2 / pi atan(e^t): p = 0.5 gives tan(pi / 4) = 1 and so t = 0.
  return std::log(std::tan(pi / 2 * p));
}

}  // namespace rorode
