// The one driver of all likelihoods: it walks the units on all cores, weights them and adds them
// up. No result depends on the number of threads. Each function may throw NotComputable.
#pragma once

#include <span>

#include "criteria/likelihood.h"

namespace rorode {

// ln L, its gradient and a sum of cross products, as the threads add them up.
struct LikelihoodSums {
  double log_likelihood = 0;
  Vector gradient;
  SymmetricMatrix matrix;

  LikelihoodSums& operator+=(const LikelihoodSums& other) {
    log_likelihood += other.log_likelihood;
    gradient += other.gradient;
    matrix += other.matrix;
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

 private:
  const Likelihood& likelihood_;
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
