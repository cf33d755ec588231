/*
 * Evaluates frontier models y = x'b + v - S u, with v normal noise and u a nonnegative
 * inefficiency, under several laws of u: the log density of an observation, its mean, and the
 * expected u given its residual. Nearly every method writes one formula as a lambda and passes it
 * to Differentiate, which supplies the index values as dual numbers by position, so value and
 * derivatives come from the same expression. The formulas take logarithms and roots of the scales
 * directly and rely on Check, where a density has one, for the range. Shared helpers use the ratio
 * phi / Phi to keep digits in the tails.
 */
#include "likelihoods/frontier/frontier_densities.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "criteria/dual.h"
#include "likelihoods/limited/normal_terms.h"
#include "numerics/probability/bivariate_normal.h"
#include "numerics/probability/normal.h"
#include "numerics/probability/truncated_moments.h"

namespace rorode {
namespace {

constexpr double kLogTwo = std::numbers::ln2;
// An index held to +-10 scales its base by a factor between about 4.5e-5 and 22026.
constexpr double kExponentialIndexBound = 10;
// The variances then stay between e^-100 and e^100, so their ratio, at most e^200 or about 7e86,
// is still finite in double precision.
constexpr double kVarianceIndexBound = 100;
constexpr double kRootTwoOverPi = 0.7978845608028654;  // E[u] / su of a half normal

template <DualNumber D>
D Residual(const FrontierData& data, size_t i, const D& xb) {
  // This is v - S u, not yet multiplied by S. Formulas that need v - u, up to the sign of the
  // symmetric v, multiply it by the sign themselves.
  return data.y[i] - xb;
}

// ln(phi(z) + z Phi(z)), with its first two derivatives: ln phi(z) and the integral's part of
// RayleighIntegral below 0, where phi(z) + z Phi(z) falls with phi; as it stands above, where the
// z^2 / 2 of RayleighIntegral would grow as large as it and leave none of its digits.
Derivatives RayleighLogIntegral(double z) {
  // Below this, phi + z Phi = phi (1 - 3 / z^2 + ...) / z^2.
  constexpr double kFarTail = -1e3;
  // This test has to come first, because RayleighIntegral holds its argument at -1000 and would
  // stop following z beyond it. The dropped factor 1 - 3 / z^2 changes the logarithm by about 3e-6
  // at z = -1000 and by less further out.
  if (z < kFarTail) {
    return {.value = -z * z / 2 - kLogRootTwoPi - 2 * std::log(-z),
            .first = -z - 2 / z,
            .second = -1 + 2 / (z * z)};
  }
  if (z < 0) {
    const Derivatives integral = RayleighIntegral(z);
    return {.value = integral.value - z * z / 2,
            .first = integral.first - z,
            .second = integral.second - 1};
  }
  const double p = StandardNormalCdf(z);
  const double sum = StandardNormalDensity(z) + z * p;  // phi + z Phi
  // The derivative of phi + z Phi is just Phi, as -z phi and z phi cancel. At z = 0 the slope is
  // 0.5 / 0.3989 = 1.2533.
  const double slope = p / sum;
  return {.value = std::log(sum),
          .first = slope,
          .second = StandardNormalDensity(z) / sum - slope * slope};
}

// -e^2 / (2 sv^2) + ln(phi(z) + z Phi(z)) + z^2 / 2 of z = mu* / s* are -e^2 / (2 (su^2 + sv^2)) +
// ln(phi(z) + z Phi(z)): written so, ln f keeps its digits where sv is small beside su.
template <DualNumber D>
D RayleighLog(const D& e, const D& sigma_v, const D& sigma_u) {
  // Here e is v - u, already signed. Integrating u out of the Rayleigh and normal densities leaves
  // s*^2 / (sv su^2) exp(-e^2 / (2 total)) (phi(z) + z Phi(z)), where s* is `spread`. The sqrt(2
  // pi) of the integral cancels that of the noise density, which is why no such constant appears.
  const D v2 = Square(sigma_v);
  const D u2 = Square(sigma_u);
  const D total = v2 + u2;
  const D spread = sigma_v * sigma_u / Sqrt(total);
  const D z = -e * u2 / total / spread;
  return -Square(e) / (2 * total) - Log(sigma_v) + 2 * Log(spread) - 2 * Log(sigma_u) +
         Chain(z, RayleighLogIntegral(z.value));
}

// E[u|e] of u normal N(mu, su2) truncated at 0, given S e.
template <DualNumber D>
D PosteriorInefficiency(const D& signed_residual, const D& mu, const D& su2, const D& sv2) {
  // Given the residual, u is normal about a precision-weighted centre, cut off at 0. With mu = 0,
  // su2 = sv2 = 1 and a signed residual of -1 the centre is 0.5 and the standard deviation 0.7071.
  // Callers that pass sv2 / periods_of(i) treat the residual as one averaged over that many
  // periods.
  const D total = su2 + sv2;
  return TruncatedPosteriorMean((mu * sv2 - su2 * signed_residual) / total,
                                Sqrt(su2 * sv2 / total));
}

// The truncated form's mean index in units of sigma lambda and theta = 1 / sigma, of the
// parameters of the table (the mean itself and sigma) where `reported`.
template <DualNumber D>
std::pair<D, D> WorkingTruncation(bool reported, const D& mean, const D& lambda, const D& scale) {
  if (!reported) return {mean, scale};
  // With mu = 1, lambda = 2 and sigma = 0.5 this gives a mean index of 1 and theta = 2. The
  // division needs lambda and sigma to be nonzero, which Check ensures.
  return {mean / (scale * lambda), 1 / scale};
}

// lambda and sigma, or lambda and theta.
void RequireLastTwoPositive(VectorView b) {
  RequirePositiveScale(b[b.size() - 2]);
  RequirePositiveScale(b.back());
}

}  // namespace

// Written with the ratio m = phi / Phi, so that it keeps its digits far in the lower tail; in the
// upper tail, where phi underflows, phi + z Phi is computed as it stands.
Derivatives RayleighIntegral(double z) {
  // At z = -1000 the sum m + z is about 0.001, the small difference of two numbers near 1000.
  // Further out the cancellation would eat up the remaining digits, so z is held here.
  constexpr double kLowest = -1e3;
  constexpr double kUpperTail = 8;
  if (z > kUpperTail) {
    const double p = StandardNormalCdf(z);
    const double d = StandardNormalDensity(z);
    const double sum = d + z * p;  // phi + z Phi
    return {.value = std::log(sum) + z * z / 2,
            .first = p / sum + z,
            .second = 1 + (d * sum - p * p) / (sum * sum)};
  }
  z = std::max(z, kLowest);
  const double m = LogNormalCdfWithMills(z).mills;
  const double sum = m + z;  // (phi + z Phi) / Phi, positive
  const double slope_of_m = -m * (z + m);
  // Dividing phi + z Phi by phi removes exp(-z^2 / 2), and the added z^2 / 2 cancels it exactly,
  // leaving ln(1 + z / m) less the constant. At z = 0 that is -0.9189, the logarithm of phi(0) =
  // 0.3989.
  return {.value = std::log1p(z / m) - kLogRootTwoPi,
          .first = 1 / sum + z,
          .second = 1 - (1 + slope_of_m) / (sum * sum)};
}

// The mean, in units of the standard deviation, of a density proportional to u times a normal
// density on u > 0, where z is the normal's mean over its standard deviation. At z = 0 it is 1 /
// 0.7979 = 1.2533, the mean of a unit Rayleigh variable. RayleighFrontierDensity::Inefficiency
// multiplies it by the spread.
Derivatives RayleighMeanRatio(double z) {
  // f = n / d, n = z^2 + 1 + z m and d = m + z, whose m' = -m d.
  const double m = LogNormalCdfWithMills(z).mills;
  const double d = m + z;
  const double slope_of_m = -m * d;
  const double curve_of_m = m * d * d - m + m * m * d;
  const double value = (z * z + 1 + z * m) / d;
  const double slope_of_d = 1 + slope_of_m;
  // From f d = n come f' = (n' - f d') / d and f'' = (n'' - 2 f' d' - f d'') / d. The second needs
  // the first, so the order is fixed; d'' equals m'' because z is linear.
  const double first = (2 * z + m + z * slope_of_m - value * slope_of_d) / d;
  const double second =
      (2 + 2 * slope_of_m + z * curve_of_m - 2 * first * slope_of_d - value * curve_of_m) / d;
  return {.value = value, .first = first, .second = second};
}

// The mean of a normal variable truncated below at 0, in units of its standard deviation, with z
// its untruncated mean in the same units. At z = 0 it is 0.7979, the half normal's. The
// derivatives use m' = -m (z + m).
Derivatives TruncatedNormalMeanRatio(double z) {
  const double m = LogNormalCdfWithMills(z).mills;
  const double slope_of_m = -m * (z + m);
  return {.value = z + m, .first = 1 + slope_of_m, .second = -slope_of_m * (z + 2 * m) - m};
}

void HalfNormalFrontierDensity::Check(VectorView b) const { RequireLastTwoPositive(b); }

double HalfNormalFrontierDensity::Inefficiency(DensityPoint& at) const {
  const size_t i = at.observation();
  const double sign = data_.sign;
  return Differentiate<3>(at, [&](auto xb, auto lambda, auto sigma) {
    using D = decltype(xb);
    // Lambda = su / sv and sigma^2 = su^2 + sv^2 are solved for the two variances: lambda = 2 and
    // sigma = 1 give sv2 = 0.2 and su2 = 0.8.
    const D sv2 = Square(sigma) / (1 + Square(lambda));
    return PosteriorInefficiency(sign * Residual(data_, i, xb), D(0.0), Square(lambda) * sv2,
                                 sv2 / data_.periods_of(i));
  });
}

double HalfNormalFrontierDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const double sign = data_.sign;
  return Differentiate<3>(at, [&](auto xb, auto lambda, auto sigma) {
    // The normal density is even in e, so the sign matters only inside Phi, which favours
    // residuals on the side to which u pushes them.
    const auto e = Residual(data_, i, xb);
    return kLogTwo - Log(sigma) + LogStandardNormalDensity(e / sigma) +
           LogNormalCdf(-sign * lambda * e / sigma);
  });
}

double HalfNormalFrontierDensity::Mean(DensityPoint& at) const {
  const double sign = data_.sign;
  return Differentiate<3>(at, [&](auto xb, auto lambda, auto sigma) {
    // The factor lambda sigma / sqrt(1 + lambda^2) is su. For lambda = 2 and sigma = 1 it is
    // 0.894, so E[u] is about 0.714.
    return xb - sign * kRootTwoOverPi * lambda * sigma / Sqrt(1 + Square(lambda));
  });
}

void TruncatedFrontierDensity::Check(VectorView b) const { RequireLastTwoPositive(b); }

double TruncatedFrontierDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const double sign = data_.sign;
  return Differentiate<4>(at, [&](auto xb, auto mean_or_mu, auto lambda, auto theta_or_sigma) {
    const auto [mean, theta] = WorkingTruncation(reported_, mean_or_mu, lambda, theta_or_sigma);
    const auto e = sign * Residual(data_, i, xb);
    // In the working units lambda times the mean index is mu / sigma, so r is (e + mu) / sigma.
    // Likewise sqrt(1 + lambda^2) times the mean index is mu / su, whose Phi is the probability
    // kept by the truncation and is divided out below.
    const auto r = theta * e + lambda * mean;
    return Log(theta) + LogStandardNormalDensity(r) + LogNormalCdf(mean - theta * lambda * e) -
           LogNormalCdf(Sqrt(Square(lambda) + 1) * mean);
  });
}

double TruncatedFrontierDensity::Mean(DensityPoint& at) const {
  const double sign = data_.sign;
  return Differentiate<4>(at, [&](auto xb, auto mean_or_mu, auto lambda, auto theta_or_sigma) {
    const auto [mean, theta] = WorkingTruncation(reported_, mean_or_mu, lambda, theta_or_sigma);
    const auto sigma = 1 / theta;
    const auto su = lambda * sigma / Sqrt(1 + Square(lambda));
    // Multiplying the mean index by sigma lambda gives back mu itself, whichever of the two
    // parameterisations the table uses.
    return xb - sign * TruncatedAtZeroMean(mean * sigma * lambda, su);
  });
}

double TruncatedFrontierDensity::Inefficiency(DensityPoint& at) const {
  const size_t i = at.observation();
  const double sign = data_.sign;
  return Differentiate<4>(at, [&](auto xb, auto mean_or_mu, auto lambda, auto theta_or_sigma) {
    const auto [mean, theta] = WorkingTruncation(reported_, mean_or_mu, lambda, theta_or_sigma);
    const auto sigma = 1 / theta;
    const auto sv2 = Square(sigma) / (1 + Square(lambda));
    return PosteriorInefficiency(sign * Residual(data_, i, xb), mean * sigma * lambda,
                                 Square(lambda) * sv2, sv2 / data_.periods_of(i));
  });
}

void ExponentialFrontierDensity::Check(VectorView b) const {
  // The scales are not the last parameters here: theta and sigma_v come right after the frontier's
  // slopes, and the coefficients of the two variance indexes follow them.
  const size_t k = indexes().front().parameter_count();
  RequirePositiveScale(b[k]);
  RequirePositiveScale(b[k + 1]);
}

namespace {

// The rate of u, theta exp(d'w(u)), and sv exp(g'w(v)), whose indexes are held to +-10.
template <DualNumber D>
std::pair<D, D> RateAndNoise(const D& theta, const D& sigma_v, const D& hu, const D& hv) {
  return {theta * Exp(Clamp(hu, -kExponentialIndexBound, kExponentialIndexBound)),
          sigma_v * Exp(Clamp(hv, -kExponentialIndexBound, kExponentialIndexBound))};
}

}  // namespace

double ExponentialFrontierDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const double sign = data_.sign;
  return Differentiate<5>(at, [&](auto xb, auto theta, auto sigma_v, auto hu, auto hv) {
    const auto [rate, noise] =
        RateAndNoise(times_noise_ ? theta / sigma_v : theta, sigma_v, hu, hv);
    const auto e = sign * Residual(data_, i, xb);
    return Log(rate) + rate * e + Square(rate * noise) / 2 +
           LogNormalCdf(-(rate * Square(noise) + e) / noise);
  });
}

double ExponentialFrontierDensity::Inefficiency(DensityPoint& at) const {
  const size_t i = at.observation();
  const double sign = data_.sign;
  return Differentiate<5>(at, [&](auto xb, auto theta, auto sigma_v, auto hu, auto hv) {
    const auto [rate, sv] = RateAndNoise(times_noise_ ? theta / sigma_v : theta, sigma_v, hu, hv);
    const auto noise = sv / std::sqrt(data_.periods_of(i));
    // Multiplying the normal density by the exponential's exp(-rate u) shifts the centre of u by
    // -rate noise^2 and leaves its spread at the noise's. The truncation at 0 is then handled as
    // for the other laws.
    return TruncatedPosteriorMean(-(sign * Residual(data_, i, xb) + rate * Square(noise)), noise);
  });
}

double ExponentialFrontierDensity::Mean(DensityPoint& at) const {
  const double sign = data_.sign;
  return Differentiate<5>(at, [&](auto xb, auto theta, auto sigma_v, auto hu, auto) {
    // E[u] is 1 / rate. The noise has mean 0, so hv drops out, but sigma_v still matters when
    // theta is measured in its units.
    const auto rate = times_noise_ ? theta / sigma_v : theta;
    return xb - sign / (rate * Exp(Clamp(hu, -kExponentialIndexBound, kExponentialIndexBound)));
  });
}

void GammaFrontierDensity::Check(VectorView b) const {
  // Theta, the shape and sigma_v follow the slopes in this order, which the lambdas of the other
  // methods repeat.
  const size_t k = indexes().front().parameter_count();
  RequirePositiveScale(b[k]);
  RequirePositiveScale(b[k + 1]);
  RequirePositiveScale(b[k + 2]);
}

double GammaFrontierDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const double sign = data_.sign;
  return Differentiate<6>(at, [&](auto xb, auto theta, auto shape, auto sigma_v, auto hu, auto hv) {
    using D = decltype(xb);
    const auto [rate, noise] = RateAndNoise(theta, sigma_v, hu, hv);
    const D residual = Residual(data_, i, xb);
    const D e = sign * residual;
    // The simulated moment stands for E[u^(shape - 1)] under the truncated normal that an
    // exponential u would have given e. It works on plain values, and row i of the uniforms is the
    // same at each evaluation, so the simulated function does not jitter as the parameters move.
    const SimulatedMoments h = AverageOverSimulationDraws({.residual = residual.value,
                                                           .sign = sign,
                                                           .shape = shape.value,
                                                           .theta = rate.value,
                                                           .sigma = noise.value},
                                                          uniforms_.row(i));
    // Written as a negation so that a NaN is rejected along with a moment that has underflowed to
    // 0; the logarithm below needs a positive, finite value.
    if (!(h.moment > 0) || !std::isfinite(h.moment)) throw NotComputable{};
    // The plain value carries no derivatives, so they are attached here from the slopes. These are
    // taken in the unsigned residual and in the scaled rate and noise, and the dual parts of those
    // variables carry them on to theta, sigma_v and the two indexes.
    D log_h(std::log(h.moment));
    log_h.AddFirstOrder(h.residual_slope, residual);
    log_h.AddFirstOrder(h.shape_slope, shape);
    log_h.AddFirstOrder(h.sigma_slope, noise);
    log_h.AddFirstOrder(h.theta_slope, rate);
    // The first four terms are the exponential model's log density; the rest turn it into the
    // gamma's. At shape 1 the power of the rate and ln G(1) are 0, and a moment of u^0 is 1, so
    // the exponential model is left.
    return Log(rate) + rate * e + Square(rate * noise) / 2 +
           LogNormalCdf(-(rate * Square(noise) + e) / noise) + (shape - 1) * Log(rate) -
           LogGamma(shape) + log_h;
  });
}

double GammaFrontierDensity::Mean(DensityPoint& at) const {
  const double sign = data_.sign;
  return Differentiate<6>(at, [&](auto xb, auto theta, auto shape, auto, auto hu, auto) {
    // The mean of a gamma variable is shape / rate: shape 2 and rate 4 give 0.5.
    return xb -
           sign * shape / (theta * Exp(Clamp(hu, -kExponentialIndexBound, kExponentialIndexBound)));
  });
}

namespace {

// ln f(e) of the half normal whose variances are exp(gv) and exp(du).
template <DualNumber D>
D HeteroscedasticLog(const FrontierData& data, size_t i, const D& xb, const D& gv, const D& du) {
  const D v2 = Exp(Clamp(gv, -kVarianceIndexBound, kVarianceIndexBound));
  const D u2 = Exp(Clamp(du, -kVarianceIndexBound, kVarianceIndexBound));
  const D total = v2 + u2;
  const D e = Residual(data, i, xb);
  // The same formula as the half normal's, with lambda = su / sv and sigma^2 = `total` rebuilt
  // from the two variances for each observation. Both are positive for any finite index, as they
  // are exponentials.
  const D lambda = Sqrt(u2 / v2);
  return kLogTwo - Log(total) / 2 + LogStandardNormalDensity(e / Sqrt(total)) +
         LogNormalCdf(-data.sign * lambda * e / Sqrt(total));
}

// ln Phi(x) + x^2 / 2, with its first two derivatives. Below 0 it is -ln(sqrt(2 pi) phi / Phi),
// which stays small where ln Phi itself is large and negative.
Derivatives LogNormalCdfAndHalfSquare(double x) {
  const NormalLogCdf at = LogNormalCdfWithMills(x);
  const double m = at.mills;
  // The two forms agree at x = 0, where both give ln 0.5. At x = -100, ln Phi is about -5005.5
  // while this value is about -5.52.
  return {.value = x < 0 ? -kLogRootTwoPi - std::log(m) : at.log_cdf + x * x / 2,
          .first = m + x,
          .second = 1 - m * (x + m)};
}

template <DualNumber D>
D LogNormalCdfAndHalfSquare(const D& x) {
  return Chain(x, LogNormalCdfAndHalfSquare(x.value));
}

// ln f of e = v - u, v normal with sv and u normal with mean m and su truncated at 0, with
// lambda = su / sv and sigma^2 = su^2 + sv^2. Where m / su lies far below 0 the two ln Phi are
// large and cancel with ln phi((e + m) / sigma); their squares are then taken out in closed form,
// which leaves -e^2 / (2 sv^2).
template <DualNumber D>
D TruncatedComposedLog(const D& e, const D& m, const D& su, const D& sv) {
  const D lambda = su / sv;
  const D sigma = Sqrt(Square(su) + Square(sv));
  // This is the centre of u given e over its standard deviation, (m sv^2 - e su^2) / (su sv
  // sigma), with the variances divided out.
  const D above = (m / lambda - e * lambda) / sigma;
  const D at_zero = m / su;
  // From m = 0 up, ln Phi(m / su) lies between ln 0.5 and 0, so the plain form has no large term
  // there to cancel.
  if (at_zero.value >= 0) {
    return LogNormalCdf(above) - LogNormalCdf(at_zero) - Log(sigma) +
           LogStandardNormalDensity((e + m) / sigma);
  }
  // This rests on above^2 + ((e + m) / sigma)^2 = (m / su)^2 + (e / sv)^2. With su = sv = 1, m =
  // -1 and e = 1 both sides are 2. The squares in m therefore drop out before anything is
  // computed, and only that in e remains.
  return LogNormalCdfAndHalfSquare(above) - LogNormalCdfAndHalfSquare(at_zero) - Log(sigma) -
         kLogRootTwoPi - Square(e) / (2 * Square(sv));
}

// The clamp must match that of HeteroscedasticLog, or the mean would belong to another su than the
// density once the index passes its bound.
template <DualNumber D>
D HeteroscedasticMean(const FrontierData& data, const D& xb, const D& du) {
  return xb - data.sign * kRootTwoOverPi *
                  Sqrt(Exp(Clamp(du, -kVarianceIndexBound, kVarianceIndexBound)));
}

}  // namespace

double HeteroscedasticFrontierDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  return Differentiate<3>(
      at, [&](auto xb, auto gv, auto du) { return HeteroscedasticLog(data_, i, xb, gv, du); });
}

double HeteroscedasticFrontierDensity::Inefficiency(DensityPoint& at) const {
  const size_t i = at.observation();
  return Differentiate<3>(at, [&](auto xb, auto gv, auto du) {
    using D = decltype(xb);
    // The zero mean makes u half normal. The exponentials are variances here, so they go in
    // unsquared.
    return PosteriorInefficiency(
        data_.sign * Residual(data_, i, xb), D(0.0),
        Exp(Clamp(du, -kVarianceIndexBound, kVarianceIndexBound)),
        Exp(Clamp(gv, -kVarianceIndexBound, kVarianceIndexBound)) / data_.periods_of(i));
  });
}

double HeteroscedasticFrontierDensity::Mean(DensityPoint& at) const {
  return Differentiate<3>(
      at, [&](auto xb, auto, auto du) { return HeteroscedasticMean(data_, xb, du); });
}

double VarianceFirstFrontierDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  // The lambda's arguments follow the order of this density's indexes, with du first, and are put
  // back into the order HeteroscedasticLog expects. Reordering them would attach the values and
  // derivatives to the wrong coefficients without an error from the compiler.
  return Differentiate<3>(
      at, [&](auto du, auto xb, auto gv) { return HeteroscedasticLog(data_, i, xb, gv, du); });
}

double VarianceFirstFrontierDensity::Mean(DensityPoint& at) const {
  return Differentiate<3>(
      at, [&](auto du, auto xb, auto) { return HeteroscedasticMean(data_, xb, du); });
}

double HeteroscedasticTruncatedDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const double sign = data_.sign;
  return Differentiate<6>(at, [&](auto xb, auto mean, auto au, auto av, auto du, auto gv) {
    const auto e = sign * Residual(data_, i, xb);
    // Here au + du and av + gv are logarithms of standard deviations, unlike the log variances of
    // HeteroscedasticLog. An index sum of ln 2 gives su = 2, and the methods below double the
    // exponent to get the variance 4.
    return TruncatedComposedLog(e, mean, Exp(au + du), Exp(av + gv));
  });
}

double HeteroscedasticTruncatedDensity::Inefficiency(DensityPoint& at) const {
  const size_t i = at.observation();
  const double sign = data_.sign;
  return Differentiate<6>(at, [&](auto xb, auto mean, auto au, auto av, auto du, auto gv) {
    return PosteriorInefficiency(sign * Residual(data_, i, xb), mean, Exp(2 * (au + du)),
                                 Exp(2 * (av + gv)) / data_.periods_of(i));
  });
}

double HeteroscedasticTruncatedDensity::Mean(DensityPoint& at) const {
  const double sign = data_.sign;
  return Differentiate<6>(at, [&](auto xb, auto mean, auto au, auto, auto du, auto) {
    return xb - sign * TruncatedAtZeroMean(mean, Exp(au + du));
  });
}

double ScalingFrontierDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const double sign = data_.sign;
  return Differentiate<6>(at, [&](auto xb, auto mu, auto dz, auto a, auto cw, auto log_sv) {
    const auto scale = Exp(dz);
    const auto mean = mu * scale;
    // When tied, exp(dz) scales both the mean and the standard deviation of u, so mean / su = mu /
    // exp(a) is the same for all observations and only the size of u varies. Otherwise the
    // standard deviation follows its own index cw; when tied, cw has no effect.
    const auto su = Exp(a) * (tied_ ? scale : Exp(cw));
    const auto e = sign * Residual(data_, i, xb);
    return TruncatedComposedLog(e, mean, su, Exp(log_sv));
  });
}

double ScalingFrontierDensity::Inefficiency(DensityPoint& at) const {
  const size_t i = at.observation();
  const double sign = data_.sign;
  return Differentiate<6>(at, [&](auto xb, auto mu, auto dz, auto a, auto cw, auto log_sv) {
    const auto scale = Exp(dz);
    const auto su = Exp(a) * (tied_ ? scale : Exp(cw));
    // Su is a standard deviation and is squared, whereas the noise variance comes straight from
    // twice its logarithm.
    return PosteriorInefficiency(sign * Residual(data_, i, xb), mu * scale, Square(su),
                                 Exp(2 * log_sv) / data_.periods_of(i));
  });
}

double ScalingFrontierDensity::Mean(DensityPoint& at) const {
  const double sign = data_.sign;
  return Differentiate<6>(at, [&](auto xb, auto mu, auto dz, auto a, auto cw, auto) {
    const auto scale = Exp(dz);
    return xb - sign * TruncatedAtZeroMean(mu * scale, Exp(a) * (tied_ ? scale : Exp(cw)));
  });
}

void BatteseCoelliMeanDensity::Check(VectorView b) const {
  const double gamma = b[b.size() - 2];
  // Gamma is the share of u in the total variance. At 0 or 1 one of the two standard deviations
  // vanishes and the density would divide by 0. The negated test also rejects a NaN.
  if (!(gamma > 0 && gamma < 1)) throw NotComputable{Obstacle::ScaleNotPositive};
  RequirePositiveScale(b.back());
}

double BatteseCoelliMeanDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const double sign = data_.sign;
  return Differentiate<4>(at, [&](auto xb, auto mean, auto gamma, auto variance) {
    const auto e = sign * Residual(data_, i, xb);
    // With su^2 = gamma variance and sv^2 = (1 - gamma) variance, these are the mean and standard
    // deviation of u given e before truncation. For gamma = 0.8, variance 1, mean 0 and e = -1
    // they are 0.8 and 0.4, a ratio of 2, as the half normal gives with lambda = 2.
    const auto centre = (1 - gamma) * mean - gamma * e;
    const auto spread = Sqrt((1 - gamma) * gamma * variance);
    return -Log(variance) / 2 + LogStandardNormalDensity((mean + e) / Sqrt(variance)) -
           LogNormalCdf(mean / Sqrt(gamma * variance)) + LogNormalCdf(centre / spread);
  });
}

double BatteseCoelliMeanDensity::Inefficiency(DensityPoint& at) const {
  const size_t i = at.observation();
  const double sign = data_.sign;
  return Differentiate<4>(at, [&](auto xb, auto mean, auto gamma, auto variance) {
    return PosteriorInefficiency(sign * Residual(data_, i, xb), mean, gamma * variance,
                                 (1 - gamma) * variance / data_.periods_of(i));
  });
}

double BatteseCoelliMeanDensity::Mean(DensityPoint& at) const {
  const double sign = data_.sign;
  return Differentiate<4>(at, [&](auto xb, auto mean, auto gamma, auto variance) {
    return xb - sign * TruncatedAtZeroMean(mean, Sqrt(gamma * variance));
  });
}

double RayleighFrontierDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const double sign = data_.sign;
  return Differentiate<5>(at, [&](auto xb, auto a, auto c, auto gv, auto du) {
    // The first pair of terms makes the noise's standard deviation and the second that of u's
    // scale; RayleighLog takes them in that order.
    return RayleighLog(sign * Residual(data_, i, xb), Exp(a + gv), Exp(c + du));
  });
}

double RayleighFrontierDensity::Inefficiency(DensityPoint& at) const {
  const size_t i = at.observation();
  const double sign = data_.sign;
  return Differentiate<5>(at, [&](auto xb, auto a, auto c, auto gv, auto du) {
    const auto sv2 = Exp(2 * (a + gv)) / data_.periods_of(i);
    const auto su2 = Exp(2 * (c + du));
    const auto total = su2 + sv2;
    const auto spread = Sqrt(su2 * sv2 / total);
    // Z is the centre of the normal part of u given e, over its spread. With su2 = sv2 = 1 and a
    // zero residual, z = 0 and the result is 0.7071 * 1.2533 = 0.886.
    const auto z = -su2 * sign * Residual(data_, i, xb) / total / spread;
    return spread * Chain(z, RayleighMeanRatio(z.value));
  });
}

double RayleighFrontierDensity::Mean(DensityPoint& at) const {
  constexpr double kRootHalfPi = 1.2533141373155003;  // E[u] / su of a Rayleigh u
  const double sign = data_.sign;
  return Differentiate<5>(at, [&](auto xb, auto, auto c, auto, auto du) {
    return xb - sign * kRootHalfPi * Exp(c + du);
  });
}

double SelectionFrontierBase::Mean(DensityPoint& at) const {
  const double sign = data_.sign;
  const double side = Side(at.observation());
  return Differentiate<5>(at, [&](auto xb, auto t, auto log_sv, auto rho, auto a) {
    // The last term is the mean of v given the selection, side rho sv phi(a) / Phi(side a). The
    // ratio is formed in logarithms because both parts underflow far in the tail: at side a = -40
    // each is 0 in double precision, though the ratio is about 40.
    return xb - sign * kRootTwoOverPi * Exp(-t) +
           side * rho * Exp(log_sv + LogStandardNormalDensity(a) - LogNormalCdf(side * a));
  });
}

void SelectionFrontierBase::Check(VectorView b) const {
  // Rho follows the slopes, t and ln sv. The two scales need no test, being exponentials, but 1 -
  // rho^2 is a divisor under a root, so +-1 is excluded, and a NaN with it.
  const double rho = b[data_.x.size() + 2];
  if (!(std::abs(rho) < 1)) throw NotComputable{Obstacle::CorrelationOutOfRange};
}

namespace {

// ln of one draw's term: the density of v = e + S u, and the probability of d given v (side 1 for
// d = 1, -1 for d = 0).
template <DualNumber D>
D SelectedDrawLog(const D& e, const D& su, const D& log_sv, const D& rho, const D& a, double sign,
                  double side, double draw) {
  const D sv = Exp(log_sv);
  // A draw is u in units of su, so this is the standardised noise that would produce the residual.
  // Given it, the probit's error has mean rho v and variance 1 - rho^2, which gives the argument
  // of Phi below.
  const D v = (e + sign * su * draw) / sv;
  return LogStandardNormalDensity(v) - log_sv +
         LogNormalCdf(side * (a + rho * v) / Sqrt(1 - Square(rho)));
}

}  // namespace

double SelectionFrontierDensity::LogDensity(DensityPoint& at) const {
  const size_t i = at.observation();
  const double sign = data_.sign;
  const double side = Side(i);
  const VectorView draws = draws_.row(i);
  return Differentiate<5>(at, [&](auto xb, auto t, auto log_sv, auto rho, auto a) {
    using D = decltype(xb);
    const D e = Residual(data_, i, xb);
    const D su = Exp(-t);
    // The sum starts from the first draw, so a row must hold at least one. Adding in logarithms
    // keeps terms whose densities would underflow, and subtracting ln of the number of draws turns
    // the sum into an average.
    D total = SelectedDrawLog(e, su, log_sv, rho, a, sign, side, draws[0]);
    for (size_t r = 1; r < draws.size(); ++r) {
      total = LogSumExp(total, SelectedDrawLog(e, su, log_sv, rho, a, sign, side, draws[r]));
    }
    return total - std::log(static_cast<double>(draws.size()));
  });
}

// Averages su times the draws, each weighted by its term of the simulated density, so draws that
// explain both the residual and the selection count for more. After the k slopes, b holds t, ln
// sv, rho and then the probit's coefficients.
double SelectionFrontierDensity::ConditionalInefficiency(size_t i, VectorView b) const {
  const size_t k = data_.x.size();
  const double e = data_.y[i] - IndexOf(data_.x, b, i);
  const double su = std::exp(-b[k]);
  const double a = IndexOf(indexes().back().regressors(), b.subspan(k + 3), i);
  const VectorView draws = draws_.row(i);
  Vector logs(draws.size());
  double highest = -INFINITY;
  for (size_t r = 0; r < draws.size(); ++r) {
    logs[r] =
        SelectedDrawLog<Dual<1>>(e, su, b[k + 1], b[k + 2], a, data_.sign, Side(i), draws[r]).value;
    highest = std::max(highest, logs[r]);
  }
  double weight = 0;
  double mean = 0;
  for (size_t r = 0; r < draws.size(); ++r) {
    // Measured against the highest, the largest weight is 1 and the total cannot underflow:
    // logarithms of -800 and -801 give 1 and 0.368, where their plain exponentials would both be
    // 0.
    const double w = std::exp(logs[r] - highest);
    weight += w;
    mean += w * su * draws[r];
  }
  return mean / weight;
}

namespace {

// Given e = S v - u*, with u* normal of standard deviation su and S v correlated r with the
// probit's error w: the mean and standard deviation of u*, those of the probit's index plus -w's
// conditional part, and the correlation of the two events u* > 0 and w > -a.
template <class T>
struct SelectionGivenResidual {
  T mean_u, sd_u, index, sd_w, correlation;
};

template <class T>
SelectionGivenResidual<T> GivenResidual(const T& e, const T& su, const T& sv, const T& r,
                                        const T& a) {
  // Before conditioning, cov(u*, e) = -su^2 and cov(w, e) = r sv; the usual normal regression on e
  // gives the rest. With su = sv = 1, r = 0.5, e = -1 and a = 0 the mean and standard deviation of
  // u* are 0.5 and 0.707, the index is -0.25, sd_w is 0.935 and the correlation 0.378.
  const T s2 = su * su + sv * sv;
  const T sd_u = su * sv / Sqrt(s2);
  const T sd_w = Sqrt(1 - r * r * sv * sv / s2);
  return {.mean_u = -su * su * e / s2,
          .sd_u = sd_u,
          .index = a + r * sv * e / s2,
          .sd_w = sd_w,
          .correlation = r * su * su * sv / (s2 * sd_u * sd_w)};
}

// phi and Phi of a dual number, with the values of the plain functions.
template <DualNumber D>
D NormalDensityOf(const D& x) {
  const double density = StandardNormalDensity(x.value);
  return Chain(x, {density, -x.value * density, (x.value * x.value - 1) * density});
}

template <DualNumber D>
D NormalCdfOf(const D& x) {
  const double density = StandardNormalDensity(x.value);
  return Chain(x, {StandardNormalCdf(x.value), density, -x.value * density});
}

// E[u | e, d] = E[u* | e, u* > 0, d], of u* given e and the probit's error on the observation's
// side.
template <DualNumber D>
D SelectedPosteriorMean(const SelectionGivenResidual<D>& given, double side) {
  // Z1 = (u* - mean) / sd above `low`, Z2 below `high`, with correlation q: by Stein's lemma
  // E[Z1; both] = phi(low) P(Z2 < high | Z1 = low) - q phi(high) P(Z1 > low | Z2 = high).
  const D low = -given.mean_u / given.sd_u;
  // Z2 is -side times the standardised error, so that both outcomes of d become the one event Z2 <
  // high. This is why the correlation changes sign with the side.
  const D high = side * given.index / given.sd_w;
  const D q = -side * given.correlation;
  const D p = BivariateNormalCdf(-low, high, -q);
  // Where the joint probability underflows to 0 there is nothing to divide by. The centre of u* is
  // returned if positive and 0 otherwise, which keeps the estimate from being negative.
  if (!(p.value > 0)) return given.mean_u.value > 0 ? given.mean_u : D(0.0);
  const D root = Sqrt(1 - q * q);
  // With q = 0 the factor in `high` cancels against p and this leaves phi(low) / Phi(-low), the
  // ordinary mean of a truncated normal.
  const D moment = NormalDensityOf(low) * NormalCdfOf((high - q * low) / root) -
                   q * NormalDensityOf(high) * NormalCdfOf((q * high - low) / root);
  return given.mean_u + given.sd_u * moment / p;
}

// Differentiates formula(given, e, s2) at an observation's indexes b, t, ln sv, rho and the
// probit's a, of e = S (y - x'b) and s2 = su^2 + sv^2.
template <class Formula>
double DifferentiateGiven(DensityPoint& at, const FrontierData& data, const Formula& formula) {
  const size_t i = at.observation();
  const double sign = data.sign;
  return Differentiate<5>(at, [&](auto xb, auto t, auto log_sv, auto rho, auto a) {
    using D = decltype(xb);
    const D e = sign * Residual(data, i, xb);
    const D su = Exp(-t);
    const D sv = Exp(log_sv);
    // Multiplying the residual by S also turns v into S v, so its correlation with the probit's
    // error takes the same sign.
    return formula(GivenResidual<D>(e, su, sv, sign * rho, a), e, Square(su) + Square(sv));
  });
}

}  // namespace

double ExactSelectionFrontierDensity::LogDensity(DensityPoint& at) const {
  const double side = Side(at.observation());
  return DifferentiateGiven(at, data_, [&](const auto& given, const auto& e, const auto& s2) {
    // The ln 2 comes from conditioning on u* > 0, which has probability one half. With rho = 0 the
    // bivariate probability splits into Phi(-su e / (sv s)) and Phi(side a), the half normal
    // frontier times the probit.
    return std::numbers::ln2 - Log(s2) / 2 + LogStandardNormalDensity(e / Sqrt(s2)) +
           LogBivariateNormalCdf(given.mean_u / given.sd_u, side * given.index / given.sd_w,
                                 side * given.correlation);
  });
}

double ExactSelectionFrontierDensity::ConditionalInefficiency(size_t i, VectorView b) const {
  const size_t k = data_.x.size();
  const double sign = data_.sign;
  const double e = sign * (data_.y[i] - IndexOf(data_.x, b, i));
  const double a = IndexOf(indexes().back().regressors(), b.subspan(k + 3), i);
  using D = Dual<1>;
  // SelectedPosteriorMean accepts dual numbers only, so plain values go in as constants and the
  // value alone is read back. The parameters lie as in the simulated version, but here the
  // residual is signed.
  return SelectedPosteriorMean(
             GivenResidual<D>(e, std::exp(-b[k]), std::exp(b[k + 1]), sign * b[k + 2], a), Side(i))
      .value;
}

double ExactSelectionFrontierDensity::Inefficiency(DensityPoint& at) const {
  const double side = Side(at.observation());
  return DifferentiateGiven(at, data_, [&](const auto& given, const auto&, const auto&) {
    return SelectedPosteriorMean(given, side);
  });
}

RayleighLogDensity RayleighFrontierLogDensity(double e, double sigma_v, double sigma_u) {
  // The scales are tested here because this function takes them directly, outside any density's
  // Check. The residual has to be signed already, and the numbers of the variables fix the order
  // of the returned derivatives: e, sigma_v, sigma_u.
  if (!(sigma_v > 0) || !(sigma_u > 0)) throw NotComputable{Obstacle::ScaleNotPositive};
  using D = Dual<3>;
  const D f = RayleighLog(D::Variable(e, 0), D::Variable(sigma_v, 1), D::Variable(sigma_u, 2));
  return {f.value, f.first[0], f.first[1], f.first[2]};
}

}  // namespace rorode
