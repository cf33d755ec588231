// The generalised estimating equations of a fractional probit on a panel (Papke and Wooldridge,
// 2008): weighted least squares for E[y|x] = Φ(x'b), with an exchangeable working correlation.
#pragma once

#include "criteria/likelihood.h"

namespace rorode {

// A group's term is -e'W⁻¹e, the criterion of the equations, and its Hessian is the expected one,
// -2 D'W⁻¹D.
class FractionalPanelLikelihood : public Likelihood {
 public:
  // The working variances and their correlation come from the pooled coefficients.
  FractionalPanelLikelihood(EstimationSample sample, VectorView pooled);

  double working_correlation() const { return rho_; }

  bool has_hessian() const override { return true; }
  TileFunction At(VectorView b) const override;

 private:
  double GroupTerm(VectorView b, Unit& group) const;

  EstimationSample sample_;
  Vector deviations_;
  double rho_ = 0;
};

}  // namespace rorode
