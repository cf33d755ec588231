// Frontiers for a panel, whose groups are firms observed in several periods: the inefficiency of a
// firm is one draw U(i), integrated out in closed form. The variables of a group's mean and
// variance functions are those of its last observation.
#pragma once

#include <span>

#include "criteria/group_layout.h"
#include "criteria/index_prediction.h"
#include "criteria/likelihood.h"
#include "likelihoods/frontier/frontier_densities.h"

namespace rorode {

// u(i,t) = U(i), half normal or truncated at 0 (Pitt and Lee, 1981). b, the mean of U in units of
// su (mu', or d'z), lambda^2 = su^2 / sv^2, su, g (in sv^2 exp(g'w)), d (in su^2 exp(d'w)). The
// mean is absent for the half normal; a mean that is one constant has z = ONE.
class TimeInvariantFrontierLikelihood : public Likelihood {
 public:
  TimeInvariantFrontierLikelihood(const EstimationSample& sample, FrontierData data, bool truncated,
                                  SeriesList mean, SeriesList v_variance, SeriesList u_variance);

  TileFunction At(VectorView b) const override;

 private:
  FrontierData data_;
  bool truncated_;
  SeriesList mean_;
  SeriesList v_variance_;
  SeriesList u_variance_;
};

// U(i) exponential with rate theta exp(d'w). b, theta, sv, d.
class ExponentialPanelFrontierLikelihood : public Likelihood {
 public:
  ExponentialPanelFrontierLikelihood(const EstimationSample& sample, FrontierData data,
                                     SeriesList u_variance);

  TileFunction At(VectorView b) const override;

 private:
  FrontierData data_;
  SeriesList u_variance_;
};

// U(i) Rayleigh with scale su(i) = exp(c + d'w), beside noise of sv(i) = exp(a + g'w). b, a, c,
// g, d. A group of one row has the density of the cross-section form.
class RayleighPanelFrontierLikelihood : public Likelihood {
 public:
  RayleighPanelFrontierLikelihood(const EstimationSample& sample, FrontierData data,
                                  SeriesList v_variance, SeriesList u_variance);

  TileFunction At(VectorView b) const override;

 private:
  FrontierData data_;
  SeriesList v_variance_;
  SeriesList u_variance_;
};

// u(i,t) = eta(i,t) U(i), U truncated normal with mean z(i)'d (Battese and Coelli, 1992), where
// eta(i,t) = exp(-eta (t - T(i))), or exp(d'w(i,t)) with decay variables, or with a common alpha
// exp(d'w1(i,t) + alpha d'w2(i,t)), w1 and w2 the two halves of the decay variables. b, d,
// gamma = su^2 / sigma^2, sigma^2, then eta, or the coefficients of the decay variables (of one
// half, then alpha).
class TimeVaryingFrontierLikelihood : public Likelihood {
 public:
  TimeVaryingFrontierLikelihood(const EstimationSample& sample, FrontierData data, SeriesList mean,
                                SeriesList decay, bool common_alpha = false);

  TileFunction At(VectorView b) const override;

  // The decay of each observation at b.
  Vector Decays(VectorView b) const;

  // The parameters of the decay.
  static size_t DecayCount(size_t variables, bool common_alpha);

 private:
  // ln eta(i,t) at the decay parameters d, with its slopes in them; `to_last` is T(i) - t.
  double LogDecay(VectorView d, size_t i, double to_last, std::span<double> slopes) const;

  FrontierData data_;
  SeriesList mean_;
  SeriesList decay_;
  bool common_alpha_;
};

// A firm's sums in the time-varying form, of e(i,t) = S (y(i,t) - x(i,t)'b) and eta(i,t): squares
// = sum eta^2, products = sum eta e, residuals = sum e^2, over its `periods` rows.
struct TimeVaryingFirmSums {
  double periods = 0;
  double squares = 0;
  double products = 0;
  double residuals = 0;

  void Add(double eta, double e) {
    periods += 1;
    squares += eta * eta;
    products += eta * e;
    residuals += e * e;
  }
};

// ln L of a firm's rows in the time-varying form, with its slopes in the firm's sums, in the mean
// mu of U(i), in gamma and in sigma^2.
struct TimeVaryingFirmLogLikelihood {
  double value;
  double by_squares;
  double by_products;
  double by_residuals;
  double by_mu;
  double by_gamma;
  double by_variance;
};
TimeVaryingFirmLogLikelihood TimeVaryingFirmTerm(const TimeVaryingFirmSums& sums, double mu,
                                                 double gamma, double variance);

// U(i) of the time-varying form given its firm's residuals e(i,t): normal with this centre and
// variance before its truncation at 0, of the mean mu of U(i), gamma, sigma^2 and the firm's sums
// squares = sum eta(i,t)^2 and products = sum eta(i,t) S e(i,t).
template <class T>
struct FirmPosterior {
  T centre;
  T variance;
};
template <class T>
FirmPosterior<T> TimeVaryingFirmPosterior(const T& mu, const T& gamma, const T& variance,
                                          const T& squares, const T& products) {
  const T denominator = (1 - gamma) + gamma * squares;
  return {((1 - gamma) * mu - gamma * products) / denominator,
          variance * gamma * (1 - gamma) / denominator};
}

// The mean of a row, x'b - S eta(i,t) E[U(i)], whose list of the mean holds the values of the
// group's last row at each of its rows, and ln eta(i,t) = d'w(i,t); for the decay of one eta, w is
// T(i) - t, and with a common alpha the coefficients of w1 and w2 are d and alpha d.
// b, d, gamma, sigma^2, the coefficients of ln eta.
IndexPrediction TimeVaryingFrontierMean(FrontierData data, SeriesList mean, SeriesList decay);

// E[u(i,t)|e(i)] = eta(i,t) E[U(i)|e(i)] of a row, from the residuals of all its firm's rows, or
// with `efficiency` exp(-E[u|e]): a function of all the parameters of TimeVaryingFrontierMean,
// whose indexes are the parameters themselves.
IndexPrediction TimeVaryingFrontierInefficiency(FrontierData data, SeriesList mean,
                                                SeriesList decay, GroupLayout groups,
                                                bool efficiency);

}  // namespace rorode
