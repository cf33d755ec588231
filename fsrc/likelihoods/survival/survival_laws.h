// The parametric duration distributions: their survival, hazard, integrated hazard and quantiles,
// written once for the likelihood, the report, the percentiles and the listings.
//
// The accelerated failure time forms model ln t = x'beta + sigma e. With lambda = exp(-x'beta) and
// P = 1 / sigma, the standardised log duration is z = P ln(lambda t). The two Gompertz forms have
// the hazards P exp(lambda t) and lambda exp(t / P).
#pragma once

#include <cmath>
#include <optional>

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

namespace survival_detail {

template <DualNumber D>
D LogOnePlusExp(const D& x) {
  return x.value > 0 ? x + Log1p(Exp(-x)) : Log1p(Exp(x));
}

}  // namespace survival_detail

// ln f and ln S of one duration: f is the density of ln t for the accelerated forms, and of t for
// the Gompertz ones; with the derivatives that the dual numbers carry. The index
// is x'beta; theta is that of a gamma heterogeneity, or null.
template <DualNumber D>
struct DurationTerms {
  D log_density;
  D log_survival;
};

template <DualNumber D>
D LogSurvivalAt(SurvivalForm form, double t, const D& index, const D& sigma, const D* theta) {
  using survival_detail::LogOnePlusExp;
  if (form == SurvivalForm::Gompertz) {
    const D lambda = Exp(-index);
    return -(Expm1(lambda * t)) / (sigma * lambda);
  }
  if (form == SurvivalForm::ProportionalGompertz) {
    return -Exp(-index) * Expm1(sigma * t) / sigma;
  }
  const D z = (std::log(t) - index) / sigma;
  if (theta) return -LogOnePlusExp(Log(*theta) + z) / *theta;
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
                                 const D* theta) {
  using survival_detail::LogOnePlusExp;
  const D log_s = LogSurvivalAt(form, t, index, sigma, theta);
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
  if (theta) return {z + (1 + *theta) * log_s - log_sigma, log_s};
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
