// The one driver of all likelihoods: it walks the units on all cores, weights them and adds them
// up. No result depends on the number of threads. Each function may throw NotComputable.
#pragma once

#include <optional>
#include <span>

#include "criteria/likelihood.h"

namespace rorode {

// ln L, its gradient and a sum of cross products, as the threads add them up.
struct LikelihoodSums {
  double log_likelihood = 0;
  Vector gradient;
  SymmetricMatrix matrix;
  SymmetricMatrix outer_product;  // Beside a Hessian in `matrix`, where both are wanted.

  LikelihoodSums& operator+=(const LikelihoodSums& other) {
    log_likelihood += other.log_likelihood;
    gradient += other.gradient;
    matrix += other.matrix;
    outer_product += other.outer_product;
    return *this;
  }
};

// -ln L, its gradient, and minus the Hessian of ln L or the sum of w g g'. A likelihood without a
// Hessian answers both requests with the outer product.
class NegativeLogLikelihood : public Criterion {
 public:
  explicit NegativeLogLikelihood(const Likelihood& likelihood) : likelihood_(likelihood) {}

  CriterionValue Evaluate(VectorView parameters, Curvature wanted) const override;
  // The same, and the unweighted term of each unit in `terms`, where that is not empty.
  CriterionValue Evaluate(VectorView parameters, Curvature wanted, std::span<double> terms) const;
  // Keeps the terms (KeepTerms). With the scores of each unit beside the Hessian where an outer
  // product is asked for: value, gradient and Hessian are those of Evaluate, and the outer product
  // that of a pass for it alone.
  CriterionValue EvaluateAtLikelyEstimate(VectorView parameters, Curvature wanted,
                                          SymmetricMatrix* outer_product) const override;

  // From now on each evaluation leaves the unweighted terms of the units where they are made, so
  // that those at the estimate need no pass of their own; or, for a search that says which points
  // are likely its estimate, only those evaluations (EvaluateAtLikelyEstimate).
  void KeepTerms(bool at_likely_estimate_only = false) const {
    kept_.emplace(KeptTerms{.at_likely_estimate_only = at_likely_estimate_only});
  }
  // The terms of the last evaluation, if it was at these parameters; and no more are kept.
  std::optional<Vector> TakeTermsAt(VectorView parameters) const;

 private:
  struct KeptTerms {
    Vector terms;
    Vector parameters;  // Of the last evaluation that wrote every term; empty if it failed.
    bool at_likely_estimate_only = false;
  };

  // The Hessian where it is wanted and the likelihood has one, and the outer product in
  // `outer_product` where that is given; else the outer product as the curvature if any is wanted.
  // The terms go to `terms` if that is given, else to those kept if `keeps` or if they are kept
  // at every evaluation.
  CriterionValue Sum(VectorView parameters, Curvature wanted, std::span<double> terms,
                     SymmetricMatrix* outer_product, bool keeps) const;

  const Likelihood& likelihood_;
  // What the search leaves behind it, outside the criterion's value.
  mutable std::optional<KeptTerms> kept_;
};

double LogLikelihoodAt(const Likelihood& likelihood, VectorView b);

// The unweighted terms of the sum, one for each unit.
Vector LogLikelihoodTermsAt(const Likelihood& likelihood, VectorView b);
// The generalised residual d ln L / d x'b of each unit.
Vector GeneralizedResidualsAt(const Likelihood& likelihood, VectorView b);

// The units' unweighted scores, a series for each parameter.
SeriesList ScoresAt(const Likelihood& likelihood, VectorView b);

// The Hessian of a criterion, by central differences of its gradient with the given steps.
SymmetricMatrix NumericalHessian(const Criterion& criterion, VectorView b, VectorView steps);

}  // namespace rorode
