// The held equation that decides which outcomes are seen, and the correction that follows from it.
#pragma once

#include "estimation/held_equation.h"
#include "likelihoods/selection/selection_densities.h"

namespace rorode {

// The mean and the variance of the selection error, as a standard normal one, given z.
struct Selectivity {
  double lambda = 0;
  double delta = 0;  // The variance is 1 - delta.
  Vector slopes;     // Of lambda, in the index of each block of coefficients.
};

struct SelectionRule {
  HeldSelectionEquation equation;
  ObservedWhen observed = ObservedWhen::One;
  size_t outcome = 1;  // The one that is selected, of a multinomial logit.

  bool is_multinomial() const {
    return equation.kind == HeldSelectionEquation::Kind::MultinomialLogit;
  }
  size_t block_count() const { return equation.coefficients.size() / equation.regressors.size(); }
  bool Observes(double z) const;
  // The z of the observations that have y: 1 if all do.
  double selected_value() const;

  // At the coefficients g and the regressors v. A logit's probability P stands for the normal index
  // Φ⁻¹(P) (Lee, 1983). A multinomial logit takes no notice of z.
  Selectivity At(VectorView g, VectorView v, double z) const;
};

}  // namespace rorode
