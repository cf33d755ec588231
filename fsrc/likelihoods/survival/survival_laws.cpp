/*
 * Evaluates the duration laws in plain doubles: survival, hazard and quantile at given parameters,
 * and the incomplete gamma and beta ratios behind the generalized forms. Survival is exp(-H) from
 * IntegratedHazard, while Hazard has its own formula for each form, so a change to one needs the
 * matching change in the other. The accelerated forms first reduce t to x = (lambda t)^P. The
 * header's dual-number templates also call the survival_detail functions, so changes to those
 * reach the likelihoods.
 */
#include "likelihoods/survival/survival_laws.h"

#include <algorithm>

#include "numerics/probability/distributions.h"
#include "numerics/probability/normal.h"
#include "numerics/probability/special_functions.h"

namespace rorode {

const char* SurvivalFormName(SurvivalForm form) {
  switch (form) {
    case SurvivalForm::Loglogistic:
      return "LOGISTIC   ";
    case SurvivalForm::Weibull:
      return "WEIBULL    ";
    case SurvivalForm::Lognormal:
      return "NORMAL     ";
    case SurvivalForm::Exponential:
      return "EXPONENTIAL";
    // Both Gompertz forms share one name, so the name alone does not identify the form.
    case SurvivalForm::Gompertz:
    case SurvivalForm::ProportionalGompertz:
      return "GOMPERTZ   ";
    case SurvivalForm::GeneralizedGamma:
      return "GENRL.GAMMA";
    case SurvivalForm::GeneralizedF:
      return "GENRLIZED F";
    case SurvivalForm::InverseGaussian:
      return "INVERSE GAUSSIAN";
  }
  return "";
}

namespace survival_detail {

double GeneralizedLogSurvival(SurvivalForm form, double z, double k_or_m1, double m2) {
  // Keeps the logarithm finite, at about -690.8, when the tail underflows to 0.
  constexpr double kFloor = 1e-300;
  // exp overflows a double just above 709, hence the cap on z.
  const double x = std::exp(std::min(z, 700.0));
  if (form == SurvivalForm::GeneralizedGamma) {
    return std::log(std::max(UpperIncompleteGammaRatio(k_or_m1, x), kFloor));
  }
  const double v = k_or_m1 * x / m2;
  // Swapping the shapes and using 1 / (1 + v) gives the upper tail directly, without the
  // cancellation of 1 - F. With both shapes 1 and x = 3 it is 1 / 4.
  return std::log(std::max(IncompleteBetaRatio(1 / (1 + v), m2, k_or_m1), kFloor));
}

// This is the density of z, not of e^z, which is why the power is k z and not (k - 1) z.
double GeneralizedLogDensity(SurvivalForm form, double z, double k_or_m1, double m2) {
  const double x = std::exp(std::min(z, 700.0));
  if (form == SurvivalForm::GeneralizedGamma) return k_or_m1 * z - LogGamma(k_or_m1) - x;
  const double log_v = std::log(k_or_m1 / m2) + z;
  // Above v = 1, ln(1 + v) is taken as ln v + ln(1 + 1 / v), so ln v = 800 gives 800 where exp
  // would overflow.
  const double log1p_v =
      log_v > 0 ? log_v + std::log1p(std::exp(-log_v)) : std::log1p(std::exp(log_v));
  return k_or_m1 * log_v - (k_or_m1 + m2) * log1p_v -
         (LogGamma(k_or_m1) + LogGamma(m2) - LogGamma(k_or_m1 + m2));
}

// q is the share that survives, strictly between 0 and 1, so the lower-tail quantiles get 1 - q.
// For the loglogistic, q = 0.2 gives ln 4, and 1 / (1 + 4) is 0.2 again.
double StandardQuantile(SurvivalForm form, double q, double k_or_m1, double m2) {
  switch (form) {
    case SurvivalForm::Loglogistic:
      return std::log((1 - q) / q);
    case SurvivalForm::Lognormal:
      return -InverseNormalCdf(q);
    case SurvivalForm::GeneralizedGamma:
      return std::log(GammaQuantile(1 - q, k_or_m1));
    case SurvivalForm::GeneralizedF:
      return std::log(FQuantile(1 - q, 2 * k_or_m1, 2 * m2));
    // The Weibull and exponential, from S = exp(-e^z).
    default:
      return std::log(-std::log(q));
  }
}

}  // namespace survival_detail

bool IsGompertz(SurvivalForm form) {
  return form == SurvivalForm::Gompertz || form == SurvivalForm::ProportionalGompertz;
}

namespace {

// x^P with x = lambda t: the standardised duration of the accelerated forms.
double Standardized(const SurvivalLaw& law, double t) { return std::pow(law.lambda * t, law.p); }

// The generalized gamma keeps its shape in theta, so a theta there does not mean heterogeneity.
bool HasHeterogeneity(const SurvivalLaw& law) {
  return law.theta && law.form != SurvivalForm::GeneralizedGamma;
}

}  // namespace

namespace {

// S(t) of the inverse Gaussian, floored at 1e-6.
double InverseGaussianSurvival(double t, double lambda, double p) {
  const double root = std::sqrt(t);
  const double first = StandardNormalCdf(-(lambda * t - p) / root);
  // The factors are joined as logarithms, so that a large 2 lambda P meets the small tail before
  // exp is taken.
  const double second =
      std::exp(2 * lambda * p + std::log(StandardNormalCdf(-(lambda * t + p) / root)));
  return std::max(first - second, 1e-6);
}

double InverseGaussianDensity(double t, double lambda, double p) {
  return p / std::sqrt(2 * M_PI * t * t * t) * std::exp(-std::pow(lambda * t - p, 2) / (2 * t));
}

}  // namespace

double SurvivalLaw::IntegratedHazard(double t) const {
  // Written as a negation so that a NaN duration also returns 0.
  if (!(t > 0)) return 0;
  if (form == SurvivalForm::InverseGaussian)
    return -std::log(InverseGaussianSurvival(t, lambda, p));
  if (form == SurvivalForm::Gompertz) return p / lambda * std::expm1(lambda * t);
  if (form == SurvivalForm::ProportionalGompertz) return lambda * p * std::expm1(t / p);
  const double x = Standardized(*this, t);
  // This comes before the switch, so a heterogeneity overrides the form's own formula. With theta
  // = 1 and x = 3, H = ln 4 and S = 1 / 4.
  if (HasHeterogeneity(*this)) return std::log1p(*theta * x) / *theta;
  switch (form) {
    case SurvivalForm::Loglogistic:
      return std::log1p(x);
    case SurvivalForm::Lognormal:
      return -std::log(StandardNormalCdf(-std::log(x)));
    case SurvivalForm::GeneralizedGamma:
      return -survival_detail::GeneralizedLogSurvival(form, std::log(x), *theta, 0);
    case SurvivalForm::GeneralizedF:
      return -survival_detail::GeneralizedLogSurvival(form, std::log(x), m1, m2);
    default:
      return x;
  }
}

double SurvivalLaw::Survival(double t) const { return std::exp(-IntegratedHazard(t)); }

double SurvivalLaw::Hazard(double t) const {
  if (!(t > 0)) return 0;
  if (form == SurvivalForm::InverseGaussian) {
    return InverseGaussianDensity(t, lambda, p) / InverseGaussianSurvival(t, lambda, p);
  }
  if (form == SurvivalForm::Gompertz) return p * std::exp(lambda * t);
  if (form == SurvivalForm::ProportionalGompertz) return lambda * std::exp(t / p);
  const double x = Standardized(*this, t);
  // dH/dt = dH/dx P x / t
  const double slope = p * x / t;
  if (HasHeterogeneity(*this)) return slope / (1 + *theta * x);
  switch (form) {
    case SurvivalForm::Loglogistic:
      return slope / (1 + x);
    case SurvivalForm::Lognormal: {
      const double z = std::log(x);
      // The hazard in z = P ln(lambda t) becomes one in t through dz/dt = P / t.
      return p / t * NormalHazard(z);
    }
    case SurvivalForm::GeneralizedGamma:
    case SurvivalForm::GeneralizedF: {
      // f(t) / S(t), with the density and survival of z = ln x.
      const double z = std::log(x);
      const double shape = form == SurvivalForm::GeneralizedGamma ? *theta : m1;
      // Subtracting the logarithms first avoids dividing two values that may both underflow.
      return p / t *
             std::exp(survival_detail::GeneralizedLogDensity(form, z, shape, m2) -
                      survival_detail::GeneralizedLogSurvival(form, z, shape, m2));
    }
    default:
      return slope;
  }
}

double SurvivalLaw::Quantile(double q) const {
  if (form == SurvivalForm::InverseGaussian) {
    // S falls from 1 to 0: bisect on ln t between bounds that hold the quantile.
    double low = std::log(p / lambda) - 1, high = low + 2;
    while (Survival(std::exp(low)) < q && low > -700) low -= 2;
    while (Survival(std::exp(high)) > q && high < 700) high += 2;
    // The tolerance is on ln t, hence relative in t. A starting width of 2 gets there in 45
    // halvings.
    for (int step = 0; step < 200 && high - low > 1e-13; ++step) {
      const double middle = (low + high) / 2;
      (Survival(std::exp(middle)) > q ? low : high) = middle;
    }
    return std::exp((low + high) / 2);
  }
  SurvivalShapes<double> shapes;
  if (theta) shapes.theta = &*theta;
  if (form == SurvivalForm::GeneralizedF) shapes.m1 = &m1, shapes.m2 = &m2;
  // The law is restated as a regression, index -ln lambda and scale 1 / P: a Weibull with lambda =
  // 0.5 and P = 2 has index ln 2 and sigma 0.5, and its median is 2 sqrt(ln 2), about 1.67.
  return QuantileAt<double>(form, q, -std::log(lambda), 1 / p, shapes);
}

}  // namespace rorode
