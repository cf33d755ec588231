// Stochastic frontiers, y = x'b + v - S u, with normal noise v and inefficiency u >= 0; S is 1 for
// a production frontier and -1 for a cost frontier. Each density names its parameters in order.
#pragma once

#include "criteria/density.h"
#include "criteria/dual.h"
#include "criteria/link.h"
#include "numerics/matrix.h"

namespace rorode {

// What every cross-section frontier reads.
struct FrontierData {
  Series y;
  SeriesList x;
  double sign = 1;
  // Of the inefficiency of a panel's firm, the number of rows whose means y and x hold, which
  // leave the mean residual a noise of variance sv^2 / T; empty for the rows themselves.
  Series periods;

  double periods_of(size_t i) const { return periods.empty() ? 1.0 : periods[i]; }
};

// E[u|e] / s* of u normal N(mu, su^2) truncated at 0, given e = v - S u with v N(0, sv^2): z +
// phi(z) / Phi(z), of z = mu* / s*, mu* = (mu sv^2 - su^2 S e) / (su^2 + sv^2) and s*^2 = su^2 sv^2
// / (su^2 + sv^2) (Jondrow, Lovell, Materov and Schmidt, 1982), with its first two derivatives.
Derivatives TruncatedNormalMeanRatio(double z);
// E[u|e] / s* of u Rayleigh with su, given e: (z^2 + 1 + z m) / (m + z) of m = phi(z) / Phi(z), z =
// mu* / s*, and mu* and s* those of the half normal, with its first two derivatives.
Derivatives RayleighMeanRatio(double z);

// The mean of u given e, where it is normal with this centre and spread, truncated at 0.
template <DualNumber D>
D TruncatedPosteriorMean(const D& centre, const D& spread) {
  const D z = centre / spread;
  return spread * Chain(z, TruncatedNormalMeanRatio(z.value));
}

// u half normal (Aigner, Lovell and Schmidt, 1977). b, lambda = su/sv, sigma = sqrt(su^2 + sv^2).
class HalfNormalFrontierDensity : public Density {
 public:
  explicit HalfNormalFrontierDensity(FrontierData data)
      : Density({data.x, LinearIndex::Scalar(), LinearIndex::Scalar()}), data_(std::move(data)) {}

  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;
  // x'b - S E[u].
  double Mean(DensityPoint& at) const override;
  // E[u|e] of the observation's residual e = y - x'b, or of the mean of T residuals.
  double Inefficiency(DensityPoint& at) const;

 private:
  FrontierData data_;
};

// u normal with mean m(i) = z(i)'d sigma lambda, truncated at 0 (Stevenson, 1980). b, d, lambda,
// theta = 1 / sigma; or, in the parameters of the table, b, the mean's own coefficients (d sigma
// lambda), lambda and sigma. A mean that is one constant has z = ONE.
enum class TruncatedParameters { Working, Reported };

class TruncatedFrontierDensity : public Density {
 public:
  TruncatedFrontierDensity(FrontierData data, SeriesList mean,
                           TruncatedParameters parameters = TruncatedParameters::Working)
      : Density({data.x, std::move(mean), LinearIndex::Scalar(), LinearIndex::Scalar()}),
        data_(std::move(data)),
        reported_(parameters == TruncatedParameters::Reported) {}

  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;
  // x'b - S E[u(i)], u(i) normal with mean m(i) and sd su, truncated at 0.
  double Mean(DensityPoint& at) const override;
  double Inefficiency(DensityPoint& at) const;

 private:
  FrontierData data_;
  bool reported_;
};

// u exponential with rate theta exp(d'w(u)), and sv exp(g'w(v)); both indexes are held to +-10.
// b, theta, sv, d, g; or, in the parameters of the table, b, theta sv, sv, d, g.
enum class ExponentialParameters { Rate, RateTimesNoise };

class ExponentialFrontierDensity : public Density {
 public:
  ExponentialFrontierDensity(FrontierData data, SeriesList u_variance, SeriesList v_variance,
                             ExponentialParameters parameters = ExponentialParameters::Rate)
      : Density({data.x, LinearIndex::Scalar(), LinearIndex::Scalar(), std::move(u_variance),
                 std::move(v_variance)}),
        data_(std::move(data)),
        times_noise_(parameters == ExponentialParameters::RateTimesNoise) {}

  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;
  // x'b - S / theta(i).
  double Mean(DensityPoint& at) const override;
  double Inefficiency(DensityPoint& at) const;

 private:
  FrontierData data_;
  bool times_noise_;
};

// u gamma with shape P and rate theta exp(d'w(u)) (Greene, 2003), whose density has no closed form:
// an expectation over the truncated normal is simulated with a row of uniforms for each
// observation, drawn once. b, theta, P, sv, d, g.
class GammaFrontierDensity : public Density {
 public:
  GammaFrontierDensity(FrontierData data, SeriesList u_variance, SeriesList v_variance,
                       Matrix uniforms)
      : Density({data.x, LinearIndex::Scalar(), LinearIndex::Scalar(), LinearIndex::Scalar(),
                 std::move(u_variance), std::move(v_variance)}),
        data_(std::move(data)),
        uniforms_(std::move(uniforms)) {}

  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;
  // x'b - S P / theta(i), which needs no uniforms.
  double Mean(DensityPoint& at) const override;

 private:
  FrontierData data_;
  Matrix uniforms_;
};

// The half normal with sv^2 = exp(g'w(v)) and su^2 = exp(d'w(u)), each index held to +-100; both
// lists begin with ONE. b, g, d.
class HeteroscedasticFrontierDensity : public Density {
 public:
  HeteroscedasticFrontierDensity(FrontierData data, SeriesList v_variance, SeriesList u_variance)
      : Density({data.x, std::move(v_variance), std::move(u_variance)}), data_(std::move(data)) {}

  bool has_hessian() const override { return true; }
  double LogDensity(DensityPoint& at) const override;
  // x'b - S E[u(i)].
  double Mean(DensityPoint& at) const override;
  double Inefficiency(DensityPoint& at) const;

 private:
  FrontierData data_;
};

// The same with its u index first, where a panel puts a constant for each firm, and sv^2 = exp(c):
// d, b, c.
class VarianceFirstFrontierDensity : public Density {
 public:
  VarianceFirstFrontierDensity(FrontierData data, SeriesList u_variance)
      : Density({std::move(u_variance), data.x, LinearIndex::Scalar()}), data_(std::move(data)) {}

  bool has_hessian() const override { return true; }
  double LogDensity(DensityPoint& at) const override;
  // x'b - S E[u(i)].
  double Mean(DensityPoint& at) const override;

 private:
  FrontierData data_;
};

// The truncated normal whose mean is z'd and whose su and sv are exp(au + d'w(u)) and
// exp(av + g'w(v)). b, d, au, av, d(u), g(v).
class HeteroscedasticTruncatedDensity : public Density {
 public:
  HeteroscedasticTruncatedDensity(FrontierData data, SeriesList mean, SeriesList u_variance,
                                  SeriesList v_variance)
      : Density({data.x, std::move(mean), LinearIndex::Scalar(), LinearIndex::Scalar(),
                 std::move(u_variance), std::move(v_variance)}),
        data_(std::move(data)) {}

  bool has_hessian() const override { return true; }
  double LogDensity(DensityPoint& at) const override;
  // x'b - S E[u(i)].
  double Mean(DensityPoint& at) const override;
  double Inefficiency(DensityPoint& at) const;

 private:
  FrontierData data_;
};

// The scaling property (Wang and Schmidt, 2002): u = h(i) u*, h(i) = exp(z'd), so that the mean is
// mu h(i), and su(i) = exp(a) exp(c'w(u)). In the tied form the scale of su is h(i) itself.
// b, mu, d, a, c (absent when tied), ln sv.
class ScalingFrontierDensity : public Density {
 public:
  ScalingFrontierDensity(FrontierData data, SeriesList scaling, SeriesList u_variance, bool tied)
      : Density({data.x, LinearIndex::Scalar(), std::move(scaling), LinearIndex::Scalar(),
                 std::move(u_variance), LinearIndex::Scalar()}),
        data_(std::move(data)),
        tied_(tied) {}

  bool has_hessian() const override { return true; }
  double LogDensity(DensityPoint& at) const override;
  // x'b - S h(i) E[u*(i)].
  double Mean(DensityPoint& at) const override;
  double Inefficiency(DensityPoint& at) const;

 private:
  FrontierData data_;
  bool tied_;
};

// The truncated normal with mean z'd in gamma = su^2 / sigma^2 and sigma^2 (Battese and Coelli,
// 1995). b, d, gamma, sigma^2.
class BatteseCoelliMeanDensity : public Density {
 public:
  BatteseCoelliMeanDensity(FrontierData data, SeriesList mean)
      : Density({data.x, std::move(mean), LinearIndex::Scalar(), LinearIndex::Scalar()}),
        data_(std::move(data)) {}

  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;
  // x'b - S E[u(i)].
  double Mean(DensityPoint& at) const override;
  double Inefficiency(DensityPoint& at) const;

 private:
  FrontierData data_;
};

// u Rayleigh with scale su: f(u) = u / su^2 exp(-u^2 / 2 su^2). sv = exp(a + g'w(v)) and
// su = exp(c + d'w(u)). b, a, c, g, d.
class RayleighFrontierDensity : public Density {
 public:
  RayleighFrontierDensity(FrontierData data, SeriesList v_variance, SeriesList u_variance)
      : Density({data.x, LinearIndex::Scalar(), LinearIndex::Scalar(), std::move(v_variance),
                 std::move(u_variance)}),
        data_(std::move(data)) {}

  bool has_hessian() const override { return true; }
  double LogDensity(DensityPoint& at) const override;
  // x'b - S su(i) sqrt(pi / 2).
  double Mean(DensityPoint& at) const override;
  double Inefficiency(DensityPoint& at) const;

 private:
  FrontierData data_;
};

// The half normal frontier of the observations that a probit selects, d = 1[a + w > 0], whose w has
// the correlation rho with v (Greene, 2010), given a = z'g of the probit. b, t (su = exp(-t)),
// ln sv, rho, and the probit's g, which stay at their first-step values.
class SelectionFrontierBase : public Density {
 public:
  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override;
  // E[y | d] = x'b - S su sqrt(2 / pi) + E[v | d]: the noise has the mean rho sv phi(a) / Phi(a)
  // where the probit selects, and -rho sv phi(a) / Phi(-a) where it does not.
  double Mean(DensityPoint& at) const override;

  // E[u | e, d] of observation i at b.
  virtual double ConditionalInefficiency(size_t i, VectorView b) const = 0;

 protected:
  // `selected` holds d, or is empty when every observation is selected.
  SelectionFrontierBase(FrontierData data, SeriesList probit, Series selected)
      : Density({data.x, LinearIndex::Scalar(), LinearIndex::Scalar(), LinearIndex::Scalar(),
                 std::move(probit)}),
        data_(std::move(data)),
        selected_(std::move(selected)) {}

  // 1 or -1: the side of the probit's index on which the observation lies.
  double Side(size_t i) const { return selected_.empty() || selected_[i] == 1 ? 1.0 : -1.0; }

  FrontierData data_;
  Series selected_;
};

// The density of e and d simulated over draws of |z|, a row for each observation.
class SelectionFrontierDensity : public SelectionFrontierBase {
 public:
  SelectionFrontierDensity(FrontierData data, SeriesList probit, Series selected, Matrix draws)
      : SelectionFrontierBase(std::move(data), std::move(probit), std::move(selected)),
        draws_(std::move(draws)) {}

  double LogDensity(DensityPoint& at) const override;
  // The mean of the draws weighted by their densities.
  double ConditionalInefficiency(size_t i, VectorView b) const override;

 private:
  Matrix draws_;
};

// The same model in closed form (;MLE): f(e, d) = (2 / sigma) phi(e / sigma) P, where P is the
// bivariate normal probability, given e, that the half normal's normal is positive and that the
// probit's error lies on the observation's side.
class ExactSelectionFrontierDensity : public SelectionFrontierBase {
 public:
  ExactSelectionFrontierDensity(FrontierData data, SeriesList probit, Series selected)
      : SelectionFrontierBase(std::move(data), std::move(probit), std::move(selected)) {}

  double LogDensity(DensityPoint& at) const override;
  double ConditionalInefficiency(size_t i, VectorView b) const override;
  // The same of the observation's indexes, as a prediction.
  double Inefficiency(DensityPoint& at) const;
};

// ln(phi(z) + z Phi(z)) + z^2 / 2, the part of the normal-Rayleigh density that is an integral,
// with its first two derivatives.
Derivatives RayleighIntegral(double z);

// ln f of the normal-Rayleigh error e = v - u, for sv, su > 0, with its derivatives in (e, sv, su).
struct RayleighLogDensity {
  double value = 0;
  double by_residual = 0;
  double by_sigma_v = 0;
  double by_sigma_u = 0;
};
RayleighLogDensity RayleighFrontierLogDensity(double e, double sigma_v, double sigma_u);

}  // namespace rorode
