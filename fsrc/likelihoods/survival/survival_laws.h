// The parametric duration distributions: their survival, hazard, integrated hazard and quantiles,
// written once for the likelihood, the report, the percentiles and the listings.
//
// The accelerated failure time forms model ln t = x'beta + sigma e. With lambda = exp(-x'beta) and
// P = 1 / sigma, the standardised log duration is z = P ln(lambda t). The two Gompertz forms have
// the hazards P exp(lambda t) and lambda exp(t / P).
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

#include "criteria/dual.h"

namespace rorode {

// The numbers are those of ;Model=, which the stored model and the percentiles use.
enum class SurvivalForm {
  Loglogistic = 1,
  Weibull = 2,
  Lognormal = 3,
  Exponential = 4,
  Gompertz = 5,
  GeneralizedGamma = 6,
  GeneralizedF = 7,
  ProportionalGompertz = 11,
  // Of mean P / lambda: its density P / sqrt(2 pi t^3) exp(-(lambda t - P)^2 / (2 t)).
  InverseGaussian = 30,
};

const char* SurvivalFormName(SurvivalForm form);  // 11 characters: "WEIBULL    "
bool IsGompertz(SurvivalForm form);

// A distribution at one set of parameters.
struct SurvivalLaw {
  SurvivalForm form = SurvivalForm::Weibull;
  double lambda = 1;
  double p = 1;
  // The variance of a gamma heterogeneity (Weibull and exponential), or the generalized gamma's
  // shape.
  std::optional<double> theta;
  double m1 = 1, m2 = 1;  // The generalized F's shapes.

  double Survival(double t) const;
  double Hazard(double t) const;
  // -ln S(t)
  double IntegratedHazard(double t) const;
  // The duration that a share q outlives.
  double Quantile(double q) const;
};

// The shape parameters of a form, any of them null: the variance of a gamma heterogeneity of the
// Weibull, the generalized gamma's shape, the generalized F's two shapes.
template <class D>
struct SurvivalShapes {
  const D* theta = nullptr;
  const D* m1 = nullptr;
  const D* m2 = nullptr;
};

// ln f and ln S of one duration: f is the density of ln t for the accelerated forms, and of t for
// the Gompertz ones, with the derivatives that the dual numbers carry. The index is x'beta.
template <DualNumber D>
struct DurationTerms {
  D log_density;
  D log_survival;
};

namespace survival_detail {

// ln(1 + e^x) without overflow.
template <DualNumber D>
D LogOnePlusExp(const D& x) {
  return LogSumExp(x, D(0.0));
}

// ln S of the standardised log duration z of the generalized gamma (shape k) or F (shapes m1, m2).
double GeneralizedLogSurvival(SurvivalForm form, double z, double k_or_m1, double m2);
// ln of the density of z of the same.
double GeneralizedLogDensity(SurvivalForm form, double z, double k_or_m1, double m2);

// ln S of the generalized forms as a dual number: its derivatives in z from the density, dlnS/dz =
// -f/S, and those in the shapes by central differences.
template <DualNumber D>
D GeneralizedLogSurvival(SurvivalForm form, const D& z, const D& first, const D* second) {
  const double shape2 = second ? second->value : 0;
  const auto value = [&](double zz, double a, double b) {
    return GeneralizedLogSurvival(form, zz, a, b);
  };
  // d ln S / dz, and the derivative of the log density of z in z.
  const auto slope = [&](double zz, double a, double b) {
    return -std::exp(GeneralizedLogDensity(form, zz, a, b) - value(zz, a, b));
  };
  const auto density_slope = [&](double zz, double a, double b) {
    const double x = std::exp(zz);
    if (form == SurvivalForm::GeneralizedGamma) return a - x;
    const double v = a * x / b;
    return a - (a + b) * v / (1 + v);
  };
  D result(value(z.value, first.value, shape2));
  const double dz = slope(z.value, first.value, shape2);
  result.AddFirstOrder(dz, z);
  // d2 ln S / dz2 = r g - r^2 with r = d ln S / dz and g the slope of the log density.
  result.AddSecondOrder((dz * density_slope(z.value, first.value, shape2) - dz * dz) / 2, z, z);
  const D* shapes[] = {&first, second};
  for (size_t s = 0; s < 2; ++s) {
    const D* shape = shapes[s];
    if (!shape) continue;
    const double h = std::max(std::abs(shape->value) * 1e-4, 1e-6);
    const auto moved = [&](double step) {
      return s == 0 ? std::pair{first.value + step, shape2} : std::pair{first.value, shape2 + step};
    };
    const auto [a_up, b_up] = moved(h);
    const auto [a_down, b_down] = moved(-h);
    const double up = value(z.value, a_up, b_up), down = value(z.value, a_down, b_down);
    result.AddFirstOrder((up - down) / (2 * h), *shape);
    result.AddSecondOrder((up - 2 * result.value + down) / (h * h) / 2, *shape, *shape);
    result.AddSecondOrder((slope(z.value, a_up, b_up) - slope(z.value, a_down, b_down)) / (2 * h),
                          z, *shape);
  }
  if (second) {
    const double h1 = std::max(std::abs(first.value) * 1e-4, 1e-6);
    const double h2 = std::max(std::abs(shape2) * 1e-4, 1e-6);
    const double cross = (value(z.value, first.value + h1, shape2 + h2) -
                          value(z.value, first.value + h1, shape2 - h2) -
                          value(z.value, first.value - h1, shape2 + h2) +
                          value(z.value, first.value - h1, shape2 - h2)) /
                         (4 * h1 * h2);
    result.AddSecondOrder(cross, first, *second);
  }
  return result;
}

inline double Ex(double x) { return std::exp(x); }
inline double Ln(double x) { return std::log(x); }
template <DualNumber D>
D Ex(const D& x) {
  return Exp(x);
}
template <DualNumber D>
D Ln(const D& x) {
  return Log(x);
}
template <class T>
double ValueOf(const T& x) {
  if constexpr (std::is_same_v<T, double>) {
    return x;
  } else {
    return x.value;
  }
}

// The quantile of the standardised log duration z of the accelerated forms with S(z) = q. The
// generalized shapes enter only by their values.
double StandardQuantile(SurvivalForm form, double q, double k_or_m1, double m2);

}  // namespace survival_detail

// The duration that a share q outlives, of all forms but the inverse Gaussian, with the index
// x'beta and the scale sigma.
template <class T>
T QuantileAt(SurvivalForm form, double q, const T& index, const T& sigma,
             const SurvivalShapes<T>& shapes) {
  using survival_detail::Ex;
  using survival_detail::Ln;
  using survival_detail::ValueOf;
  if (form == SurvivalForm::Gompertz) {
    const T lambda = Ex(-index);
    return Ln(1 - lambda * sigma * std::log(q)) / lambda;
  }
  if (form == SurvivalForm::ProportionalGompertz) {
    return Ln(1 - sigma * std::log(q) / Ex(-index)) / sigma;
  }
  if (shapes.theta && form != SurvivalForm::GeneralizedGamma) {
    const T& theta = *shapes.theta;
    return Ex(index + sigma * Ln((Ex(theta * -std::log(q)) - 1) / theta));
  }
  double z = 0;
  if (form == SurvivalForm::GeneralizedGamma) {
    z = survival_detail::StandardQuantile(form, q, ValueOf(*shapes.theta), 0);
  } else if (form == SurvivalForm::GeneralizedF) {
    z = survival_detail::StandardQuantile(form, q, ValueOf(*shapes.m1), ValueOf(*shapes.m2));
  } else {
    z = survival_detail::StandardQuantile(form, q, 0, 0);
  }
  return Ex(index + sigma * z);
}

template <DualNumber D>
D LogSurvivalAt(SurvivalForm form, double t, const D& index, const D& sigma,
                const SurvivalShapes<D>& shapes) {
  using survival_detail::LogOnePlusExp;
  if (form == SurvivalForm::Gompertz) {
    const D lambda = Exp(-index);
    return -(Expm1(lambda * t)) / (sigma * lambda);
  }
  if (form == SurvivalForm::ProportionalGompertz) {
    return -Exp(-index) * Expm1(sigma * t) / sigma;
  }
  const D z = (std::log(t) - index) / sigma;
  switch (form) {
    case SurvivalForm::GeneralizedGamma:
      return survival_detail::GeneralizedLogSurvival<D>(form, z, *shapes.theta, nullptr);
    case SurvivalForm::GeneralizedF:
      return survival_detail::GeneralizedLogSurvival<D>(form, z, *shapes.m1, shapes.m2);
    default:
      break;
  }
  if (shapes.theta) return -LogOnePlusExp(Log(*shapes.theta) + z) / *shapes.theta;
  switch (form) {
    case SurvivalForm::Loglogistic:
      return -LogOnePlusExp(z);
    case SurvivalForm::Lognormal:
      return LogComplement(LinkCdf::Normal, z);
    default:
      return -Exp(z);
  }
}

template <DualNumber D>
DurationTerms<D> DurationTermsAt(SurvivalForm form, double t, const D& index, const D& sigma,
                                 const SurvivalShapes<D>& shapes) {
  using survival_detail::LogOnePlusExp;
  const D log_s = LogSurvivalAt(form, t, index, sigma, shapes);
  if (form == SurvivalForm::Gompertz) {
    // h = exp(lambda t) / sigma
    return {Exp(-index) * t - Log(sigma) + log_s, log_s};
  }
  if (form == SurvivalForm::ProportionalGompertz) {
    // h = lambda exp(sigma t)
    return {-index + sigma * t + log_s, log_s};
  }
  const D z = (std::log(t) - index) / sigma;
  const D log_sigma = Log(sigma);
  switch (form) {
    case SurvivalForm::GeneralizedGamma: {
      const D& k = *shapes.theta;
      return {k * z - LogGamma(k) - Exp(z) - log_sigma, log_s};
    }
    case SurvivalForm::GeneralizedF: {
      const D& m1 = *shapes.m1;
      const D& m2 = *shapes.m2;
      // v = m1 e^z / m2 has the beta distribution of the second kind.
      const D log_v = Log(m1) - Log(m2) + z;
      return {m1 * log_v - (m1 + m2) * LogOnePlusExp(log_v) -
                  (LogGamma(m1) + LogGamma(m2) - LogGamma(m1 + m2)) - log_sigma,
              log_s};
    }
    default:
      break;
  }
  if (shapes.theta) return {z + (1 + *shapes.theta) * log_s - log_sigma, log_s};
  switch (form) {
    case SurvivalForm::Loglogistic:
      return {z - 2 * LogOnePlusExp(z) - log_sigma, log_s};
    case SurvivalForm::Lognormal:
      return {LogStandardNormalDensity(z) - log_sigma, log_s};
    default:
      return {z - Exp(z) - log_sigma, log_s};
  }
}

}  // namespace rorode
