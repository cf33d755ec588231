#include "likelihoods/counts/count_laws.h"

#include <algorithm>
#include <limits>

#include "numerics/lanes.h"

namespace rorode {
namespace {

using enum CountLaw;

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// What Stirling's series adds to (z - 1/2) ln z - z + ln(2 pi) / 2, for z of 16 or more.
Derivatives StirlingRemainder(double z) {
  const double u = 1 / (z * z);
  return {(1.0 / 12 - u * (1.0 / 360 - u * (1.0 / 1260 - u / 1680))) / z,
          -u * (1.0 / 12 - u * (1.0 / 120 - u * (1.0 / 252 - u / 240))),
          u * (1.0 / 6 - u * (1.0 / 30 - u * (1.0 / 42 - u / 30))) / z};
}

template <class D>
D LogNegativeBinomial(double y, const D& log_mean, const D& theta) {
  const D mean = Exp(log_mean);
  return LogRisingFactorial(theta, y) - LogFactorial(y) - theta * Log1p(mean / theta) +
         y * (log_mean - Log(theta + mean));
}

// Winkelmann (1995): the events of a renewal process whose waiting times have a gamma law. Of the
// two tails the smaller is differenced. No event has come by a time of 0, which a rate far below
// 1 rounds to: a zero count is then all but certain. All but, so that the share of positive counts,
// by which a hurdle or a truncation divides, stays above 0.
double LogGammaCount(double y, double log_rate, double log_shape) {
  constexpr double kSmallest = 1e-300;
  constexpr double kAlmostOne = 1 - std::numeric_limits<double>::epsilon() / 2;
  const double shape = Exp(log_shape);
  const double time = Exp(log_rate + log_shape);
  const double events = y * shape;
  const double p = y == 0          ? std::min(UpperIncompleteGammaRatio(shape, time), kAlmostOne)
                   : events < time ? UpperIncompleteGammaRatio(events + shape, time) -
                                         UpperIncompleteGammaRatio(events, time)
                                   : IncompleteGammaRatio(events, time) -
                                         IncompleteGammaRatio(events + shape, time);
  return Log(std::max(p, kSmallest));
}

// f(u, v) with derivatives by central differences: the incomplete gamma ratio has no others.
template <class D, class Function>
D Differenced(const Function& f, const D& u, const D& v) {
  constexpr double kStep = D::kSecondCount > 0 ? 1e-4 : 1e-5;
  const auto at = [&](int du, int dv) { return f(u.value + du * kStep, v.value + dv * kStep); };
  const double centre = at(0, 0);
  const double u_up = at(1, 0), u_down = at(-1, 0), v_up = at(0, 1), v_down = at(0, -1);
  D result(centre);
  result.AddFirstOrder((u_up - u_down) / (2 * kStep), u);
  result.AddFirstOrder((v_up - v_down) / (2 * kStep), v);
  if constexpr (D::kSecondCount > 0) {
    const double uu = (u_up - 2 * centre + u_down) / (kStep * kStep);
    const double vv = (v_up - 2 * centre + v_down) / (kStep * kStep);
    const double diagonal = (at(1, 1) - 2 * centre + at(-1, -1)) / (kStep * kStep);
    result.AddSecondOrder(uu / 2, u, u);
    result.AddSecondOrder(vv / 2, v, v);
    result.AddSecondOrder((diagonal - uu - vv) / 2, u, v);
  }
  return result;
}

// E[y] is the sum over k >= 1 of the probability that the k-th event has come.
double GammaCountMean(double log_rate, double log_shape) {
  const double shape = Exp(log_shape);
  const double time = Exp(log_rate + log_shape);
  if (!(time < kMostCountTerms * shape)) return kNoValue;
  double mean = 0;
  for (double k = 1; k <= kMostCountTerms; ++k) {
    const double term = IncompleteGammaRatio(k * shape, time);
    mean += term;
    if (term <= 1e-17 * mean) return mean;
  }
  return kNoValue;
}

// ln of (1 + shape index)^(1 / shape); near a shape of 0, by its series.
template <class D>
D BoxCoxIndex(const D& index, const D& shape) {
  const D t = shape * index;
  if (t.value <= -1) throw NotComputable{Obstacle::ScaleNotPositive};
  if (std::abs(t.value) > 1e-4) return Log1p(t) / shape;
  return index * (1 - t * (0.5 - t * (1.0 / 3 - t / 4)));
}

// Consul's law, for the parameters a and b: P(y) = a (a + b y)^(y - 1) exp(-a - b y) / y!.
template <class D>
D LogConsul(double y, const D& a, const D& b) {
  const D rate = a + b * y;
  if (a.value <= 0 || rate.value <= 0) throw NotComputable{Obstacle::CorrelationOutOfRange};
  return Log(a) + (y - 1) * Log(rate) - rate - LogFactorial(y);
}

// The mean is lambda, and the variance lambda (1 + delta lambda^(P - 1))^2.
template <class D>
D LogGeneralizedPoisson(double y, const D& index, const D& delta, const D& power) {
  const D excess = delta * Exp((power - 1) * index);
  return LogConsul(y, Exp(index) / (1 + excess), excess / (1 + excess));
}

// ln P(y) from ln P(0), P(1) / P(0), and the rule that gives each ratio P(k) / P(k - 1) from the
// one before it.
template <class D, class NextRatio>
D LogByRatios(double y, D log_probability, D ratio, const NextRatio& next) {
  if (y > kMostCountTerms) return kNoValue;
  for (double k = 1; k <= y; ++k) {
    if (k > 1) ratio = next(k, ratio);
    log_probability += Log(ratio);
  }
  return log_probability;
}

// A Poisson number of clusters, each of geometric size with ratio rho.
template <class D>
D LogPolyaAeppli(double y, const D& lambda, const D& rho) {
  const D singles = lambda * (1 - rho);
  const D rho_squared = Square(rho);
  return LogByRatios(y, -lambda, singles, [&](double k, const D& last) {
    return (singles + 2 * (k - 1) * rho - (k - 2) * rho_squared / last) / k;
  });
}

// The recursion of Willmot (1987).
template <class D>
D LogPoissonInverseGaussian(double y, const D& lambda, const D& tau) {
  const D spread = 1 + 2 * tau;
  const D root = Sqrt(spread);
  const D lambda_squared = Square(lambda);
  return LogByRatios(y, -2 * lambda / (root + 1), lambda / root, [&](double k, const D& last) {
    return ((2 * k - 3) * tau + lambda_squared / (last * (k - 1))) / (spread * k);
  });
}

}  // namespace

// The first factors one by one, and the rest by the difference of two Stirling series.
Derivatives LogRisingFactorial(double a, double n) {
  constexpr int kFactorsMultiplied = 16;
  Derivatives d;
  double product = 1;
  for (int k = 0; k < kFactorsMultiplied && n >= 1; ++k, --n, ++a) {
    const double inverse = 1 / a;
    product *= a;
    d.first += inverse;
    d.second -= inverse * inverse;
  }
  if (product != 1) d.value = Log(product);
  if (n <= 0) return d;

  const double b = a + n;
  const double growth = LogOnePlus(n / a);
  const double gap = n / (a * b);  // 1/a - 1/b
  const Derivatives from = StirlingRemainder(a);
  const Derivatives to = StirlingRemainder(b);
  d.value += (a - 0.5) * growth + n * (Log(b) - 1) + to.value - from.value;
  d.first += growth + gap / 2 + to.first - from.first;
  d.second += to.second - from.second - gap * (1 + (1 / a + 1 / b) / 2);
  return d;
}

template <DualNumber D>
D CountDistribution<D>::LogProbability(double y) const {
  switch (law) {
    case Poisson:
      break;
    case NegativeBinomial2:
      return LogNegativeBinomial(y, index, dispersion * Exp(dispersion_index));
    case NegativeBinomial1:
      return LogNegativeBinomial(y, index, dispersion * Exp(dispersion_index + index));
    case NegativeBinomialP:
      return LogNegativeBinomial(y, index, dispersion * Exp(dispersion_index + power * index));
    case NegativeBinomialX: {
      const D log_size = index - Log(Log1p(Exp(dispersion_index)));
      return LogNegativeBinomial(y, log_size + dispersion_index, Exp(log_size));
    }
    case EndogenousStratification:
      if (y < 1) return std::numeric_limits<double>::lowest();
      return LogNegativeBinomial(y, index, Exp(-dispersion_index) / dispersion) + Log(y) - index;
    case Gamma:
      return Differenced([y](double u, double v) { return LogGammaCount(y, u, v); }, index,
                         Log(dispersion));
    case BoxCox:
      return LogPoisson(y, BoxCoxIndex(index, dispersion));
    case GeneralizedPoisson:
      return LogGeneralizedPoisson(y, index, dispersion_index, D(2));
    case GeneralizedPoissonP:
      return LogGeneralizedPoisson(y, index, dispersion_index, power);
    case Consul:
      return LogConsul(y, Exp(index), Exp(dispersion_index));
    case PolyaAeppli:
      return LogPolyaAeppli(y, Exp(index), Cdf(LinkCdf::Logistic, dispersion));
    case PoissonInverseGaussian:
      return LogPoissonInverseGaussian(y, Exp(index), dispersion);
  }
  return LogPoisson(y, index);
}

template <DualNumber D>
D CountDistribution<D>::Mean() const {
  switch (law) {
    case NegativeBinomialX:
      return Exp(index + dispersion_index) / Log1p(Exp(dispersion_index));
    case EndogenousStratification:
      return 1 + Exp(index) * (1 + dispersion * Exp(dispersion_index));
    case Gamma:
      return Differenced(GammaCountMean, index, Log(dispersion));
    case BoxCox:
      return Exp(BoxCoxIndex(index, dispersion));
    case Consul:
      return dispersion_index.value < 0 ? -Exp(index) / Expm1(dispersion_index) : D(kNoValue);
    case PolyaAeppli:
      return Exp(index) * (1 + Exp(dispersion));
    default:
      return Exp(index);
  }
}

template struct CountDistribution<CountNumber<1>>;
template struct CountDistribution<CountNumber<2>>;

}  // namespace rorode
