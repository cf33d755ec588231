// The fixed-effects frontier y(i,t) = a(i) + x(i,t)'b + v(i,t) - S u(i,t), u half normal, by the
// likelihood of the differences of consecutive observations of a group, which a(i) leaves (Belotti
// and Ilardi, 2018). The density of a difference, in which two half normals stand, is a bivariate
// normal probability, so that nothing is simulated.
#pragma once

#include "criteria/likelihood.h"
#include "numerics/matrix.h"

namespace rorode {

// Parameters: the slopes, sv, su, the coefficients of sv(i,t) = sv exp(z'g) and of su(i,t) =
// su exp(w'd).
class PairwiseFrontierLikelihood : public Likelihood {
 public:
  PairwiseFrontierLikelihood(const EstimationSample& sample, SeriesList slopes, double sign,
                             SeriesList v_variance, SeriesList u_variance);

  TileFunction At(VectorView b) const override;

  // The sum over the pairs of the outer products of their scores.
  SymmetricMatrix PairOuterProducts(VectorView b) const;
  // a(i), the mean of y - x'b + S E[u] over the observations of each group.
  Vector FixedEffects(VectorView b) const;

 private:
  // ln L of the pair (t, t - 1) of observation t, with its score added to `score`.
  double Pair(VectorView b, size_t t, std::span<double> score) const;

  Series y_;
  SeriesList x_;
  double sign_;
  SeriesList v_variance_;
  SeriesList u_variance_;
};

}  // namespace rorode
