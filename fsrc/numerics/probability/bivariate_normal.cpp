// The method is that of Drezner and Wesolowsky (1990), as refined by Genz (Statistics and
// Computing 14, 2004).
#include "numerics/probability/bivariate_normal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numerics/probability/normal.h"
#include "numerics/quadrature.h"

namespace rorode {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

const QuadratureRule& RuleFor(double r) {
  static const QuadratureRule kWeak = GaussLegendre(6);
  static const QuadratureRule kModerate = GaussLegendre(12);
  static const QuadratureRule kStrong = GaussLegendre(20);
  if (std::abs(r) < 0.3) return kWeak;
  return std::abs(r) < 0.75 ? kModerate : kStrong;
}

// Far in a joint tail the integrand of the dependence term rises by many powers of e across the
// range, which one rule cannot follow to full relative accuracy: the range is then cut into pieces.
// Where even the largest number of pieces would not do, the probability is below 1e-100.
size_t DependencePieces(double hk) {
  constexpr double kProductForEachPiece = 8.0;
  constexpr double kMostPieces = 64.0;
  if (!(hk > kProductForEachPiece)) return 1;
  return static_cast<size_t>(std::min(1.0 + std::floor(hk / kProductForEachPiece), kMostPieces));
}

// The density integrated over the correlation from 0 to r, in the variable asin(r).
double DependenceTerm(double h, double k, double r) {
  const size_t pieces = DependencePieces(h * k);
  const QuadratureRule& rule = RuleFor(pieces > 1 ? 1.0 : r);  // pieces take the finest rule
  const double half_squares = 0.5 * (h * h + k * k);
  const double half_width = 0.5 * std::asin(r) / static_cast<double>(pieces);
  double sum = 0.0;
  for (size_t piece = 0; piece < pieces; ++piece) {
    const double start = 2.0 * static_cast<double>(piece) + 1.0;
    for (size_t i = 0; i < rule.size(); ++i) {
      const double sine = std::sin(half_width * (rule.nodes[i] + start));
      sum += rule.weights[i] * std::exp((sine * h * k - half_squares) / (1.0 - sine * sine));
    }
  }
  return sum * half_width / kTwoPi;
}

// The density integrated over the correlation from r to 1. The integrand is nearly singular there,
// so its expansion is integrated exactly and only the remainder numerically.
double ShortfallFromPerfectCorrelation(double h, double k, double r) {
  if (r >= 1.0) return 0.0;
  const double hk = h * k;
  const double a2 = (1.0 - r) * (1.0 + r);
  const double a = std::sqrt(a2);
  const double b = std::abs(h - k);
  const double b2 = b * b;
  const double c = (4.0 - hk) / 8.0;
  const double d = (12.0 - hk) / 16.0;
  const double curvature = c * (1.0 - d * b2 / 5.0) / 3.0;

  double sum =
      a * std::exp(-0.5 * (b2 / a2 + hk)) * (1.0 - (b2 - a2) * curvature + c * d * a2 * a2 / 5.0);
  if (hk > -160.0) {
    sum -= std::exp(-0.5 * hk) * StandardNormalCdf(-b / a) / kInverseRootTwoPi * b *
           (1.0 - b2 * curvature);
  }
  const QuadratureRule& rule = RuleFor(r);
  for (size_t i = 0; i < rule.size(); ++i) {
    const double x = 0.5 * a * (rule.nodes[i] + 1.0);
    const double x2 = x * x;
    const double root = std::sqrt(1.0 - x2);
    const double exact = std::exp(-0.5 * b2 / x2 - hk / (1.0 + root)) / root;
    const double expansion = std::exp(-0.5 * (b2 / x2 + hk)) * (1.0 + c * x2 * (1.0 + d * x2));
    sum += 0.5 * a * rule.weights[i] * (exact - expansion);
  }
  return sum / kTwoPi;
}

// P(lower < Z < upper), from the tail in which it does not cancel.
double IntervalProbability(double lower, double upper) {
  if (lower >= upper) return 0.0;
  if (lower > 0.0) return StandardNormalCdf(-lower) - StandardNormalCdf(-upper);
  return StandardNormalCdf(upper) - StandardNormalCdf(lower);
}

// ln of the integral of φ(t) Φ((y - rt) / spread) up to x, where x <= y. In the tail the integrand
// falls almost exponentially below x, which suits Laguerre's rule.
double LogTailProbability(double x, double y, double r, double spread) {
  static const QuadratureRule kRule = GaussLaguerre(20);
  const NormalLogCdf edge = LogNormalCdfWithMills((y - r * x) / spread);
  const double rate = std::max(-x - r / spread * edge.mills, 1.0);
  double sum = 0.0;
  for (size_t i = 0; i < kRule.size(); ++i) {
    const double t = x - kRule.nodes[i] / rate;
    const double fall = 0.5 * (x - t) * (x + t) +
                        LogNormalCdfWithMills((y - r * t) / spread).log_cdf - edge.log_cdf;
    sum += kRule.weights[i] * std::exp(kRule.nodes[i] + fall);
  }
  return LogStandardNormalDensity(x) + edge.log_cdf + std::log(sum / rate);
}

}  // namespace

double ExactBivariateNormalUpper(double h, double k, double r) {
  constexpr double kStrongCorrelation = 0.925;
  constexpr double kNoMassBeyond = 40.0;
  h = std::clamp(h, -kNoMassBeyond, kNoMassBeyond);
  k = std::clamp(k, -kNoMassBeyond, kNoMassBeyond);
  double p = 0.0;
  if (std::abs(r) < kStrongCorrelation) {
    p = StandardNormalCdf(-h) * StandardNormalCdf(-k) + DependenceTerm(h, k, r);
  } else if (r > 0.0) {
    p = StandardNormalCdf(-std::max(h, k)) - ShortfallFromPerfectCorrelation(h, k, r);
  } else {
    p = IntervalProbability(h, -k) + ShortfallFromPerfectCorrelation(h, -k, -r);
  }
  return std::clamp(p, 0.0, 1.0);
}

double BivariateNormalUpperOrthant(double h, double k, double r) {
  constexpr double kInPlaceOfZero = 1e-8;
  constexpr double kInPlaceOfOne = 0.999999999;
  const auto hold = [](double limit) {
    return std::clamp(limit, -kHighestNormalArgument, -kLowestNormalArgument);
  };
  const double p = ExactBivariateNormalUpper(hold(h), hold(k), r);
  if (p <= 0.0) return kInPlaceOfZero;
  return p >= 1.0 ? kInPlaceOfOne : p;
}

double BivariateNormalCdf(double x, double y, double r) {
  if (r <= -1.0) return std::max(0.0, NormalCdf(x) - NormalCdf(-y));
  if (r >= 1.0) return NormalCdf(std::min(x, y));
  return BivariateNormalUpperOrthant(-x, -y, r);
}

BivariateNormalPoint BivariateNormalCdfAndDerivatives(double x, double y, double r) {
  const double spread = std::sqrt((1.0 - r) * (1.0 + r));
  const NormalPoint margin_x = NormalCdfWithMills(x);
  const NormalPoint margin_y = NormalCdfWithMills(y);
  const NormalPoint y_given_x = NormalCdfWithMills((y - r * x) / spread);
  return {.cdf = BivariateNormalUpperOrthant(-x, -y, r),
          .slope_x = margin_x.density * y_given_x.cdf,
          .slope_y = margin_y.density * NormalCdf((x - r * y) / spread),
          .density = margin_x.density * y_given_x.density / spread,
          .cdf_x = margin_x.cdf,
          .density_x = margin_x.density,
          .cdf_y = margin_y.cdf,
          .density_y = margin_y.density};
}

BivariateNormalLogCdf LogBivariateNormalCdfAndSlopes(double x, double y, double r) {
  // Far enough for any use, and near enough that a square stays finite.
  constexpr double kFarthest = 1e150;
  x = std::clamp(x, -kFarthest, kFarthest);
  y = std::clamp(y, -kFarthest, kFarthest);
  const double spread = std::sqrt((1.0 - r) * (1.0 + r));
  const double y_given_x = (y - r * x) / spread;
  const double x_given_y = (x - r * y) / spread;
  const double p = ExactBivariateNormalUpper(-x, -y, r);
  // Under a negative correlation a small probability is the difference of two larger ones.
  if (p > (r < 0.0 ? 1e-8 : 1e-100)) {
    const double ratio_x = StandardNormalDensity(x) / p;
    return {std::log(p), ratio_x * StandardNormalCdf(y_given_x),
            StandardNormalDensity(y) / p * StandardNormalCdf(x_given_y),
            ratio_x * StandardNormalDensity(y_given_x) / spread};
  }
  const double log_p = LogTailProbability(std::min(x, y), std::max(x, y), r, spread);
  const auto ratio = [&](double z, double log_factor) {
    return std::exp(LogStandardNormalDensity(z) + log_factor - log_p);
  };
  return {log_p, ratio(x, LogNormalCdfWithMills(y_given_x).log_cdf),
          ratio(y, LogNormalCdfWithMills(x_given_y).log_cdf),
          ratio(x, LogStandardNormalDensity(y_given_x)) / spread};
}

std::optional<StandardizedPair> StandardizePair(double first, double second,
                                                const SymmetricMatrix& covariance) {
  if (!(covariance(0, 0) > 0.0 && covariance(1, 1) > 0.0)) return std::nullopt;
  return StandardizedPair{first / std::sqrt(covariance(0, 0)), second / std::sqrt(covariance(1, 1)),
                          covariance(1, 0) / std::sqrt(covariance(0, 0) * covariance(1, 1))};
}

}  // namespace rorode
