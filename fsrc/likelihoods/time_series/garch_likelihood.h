// The normal regression with a GARCH(p,q) disturbance (Bollerslev, 1986):
//   y(t) = x(t)'b [+ mu h(t)] + e(t),   h(t) = a0 + sum delta(j) h(t-j) + sum alpha(j) e(t-j)^2.
// The parameters are b, [mu], a0, the deltas and the alphas.
#pragma once

#include "criteria/likelihood.h"

namespace rorode {

struct GarchOrders {
  size_t p = 0;  // lagged variances
  size_t q = 0;  // lagged squared disturbances
  bool in_mean = false;
};

struct GarchPath {
  double sum_of_deltas = 0;
  bool is_stationary = true;
  // a0 / (1 - sum delta - sum alpha), or without the alphas if the process is not stationary.
  double equilibrium_variance = 0;
  // The mean of e^2, with the equilibrium variance in the mean. All lags start from it.
  double presample_variance = 0;
  Vector disturbances;
  Vector variances;
};

class GarchLikelihood : public Likelihood {
 public:
  GarchLikelihood(const EstimationSample& sample, GarchOrders orders);

  TileFunction At(VectorView b) const override;
  GarchPath PathAt(VectorView b) const;
  // The expected information. Unless the variance enters the mean, it has no terms between the
  // parameters of the two.
  SymmetricMatrix Information(VectorView b) const;

 private:
  // A quantity with its derivatives by all the parameters.
  struct Differentiated {
    double value = 0;
    Vector slopes;
  };

  size_t mean_count() const { return x_.size() + orders_.in_mean; }
  void SetDisturbance(size_t t, VectorView b, const Differentiated& h, Differentiated& e) const;
  Differentiated Presample(VectorView b, GarchPath& path) const;
  // Calls visit(t, e, h) for each observation in turn.
  template <class Visit>
  GarchPath Walk(VectorView b, Visit visit) const;

  Series y_;
  SeriesList x_;
  GarchOrders orders_;
};

}  // namespace rorode
