// A finite mixture: every row of a unit follows the model with the parameters of one of J classes,
// and the class is a multinomial logit in variables that are constant within the unit:
//
//   L(i) = sum over j of pi(j | i) L(i | b(j)),   pi(j | i) = exp(theta(j)'z(i)) / sum
//   exp(theta'z(i)),
//
// in logarithms. The score of b(j) is P(j | i) times its score g(j) in class j, that of theta(j)
// is (P(j | i) - pi(j | i)) z(i), P(j | i) being the posterior probability of the class. Where the
// model has second derivatives H(j) in a class, so has the mixture:
//
//   d2 / db(j) db(k)' = [j = k] P(j) (H(j) + g(j) g(j)') - P(j) P(k) g(j) g(k)'
//   d2 / db(j) dtheta(k)' = P(j) ([j = k] - P(k)) g(j) z'
//   d2 / dtheta(j) dtheta(k)' = (P(j) ([j = k] - P(k)) - pi(j) ([j = k] - pi(k))) z z'.
#pragma once

#include <concepts>
#include <memory>

#include "criteria/mixed_likelihood.h"

namespace rorode {

// The parameters are J blocks of the model's, class 1 first, then J blocks of theta, one
// coefficient for each class variable (ONE among them). One class's theta is held at zero by the
// restrictions of the fit.
class LatentClassLikelihood : public Likelihood {
 public:
  template <std::derived_from<Density> SomeDensity>
  LatentClassLikelihood(const EstimationSample& sample, SomeDensity density, size_t classes,
                        SeriesList class_variables)
      : LatentClassLikelihood(sample, SumOverRows(std::make_shared<const SomeDensity>(density)),
                              classes, std::move(class_variables)) {}
  LatentClassLikelihood(const EstimationSample& sample, std::shared_ptr<const UnitModel> model,
                        size_t classes, SeriesList class_variables);

  bool has_hessian() const override { return model_->has_hessian(); }
  TileFunction At(VectorView b) const override;

  size_t classes() const { return classes_; }
  size_t class_parameter_count() const { return block_; }
  // The prior and the posterior class probabilities of a unit at b.
  Vector Priors(VectorView b, size_t unit) const;
  Vector Posterior(VectorView b, size_t unit) const;

 private:
  Vector LogPriors(VectorView b, size_t first_row) const;
  double UnitLogLikelihood(VectorView b, Unit& unit, UnitModel::Workspace* workspace,
                           Vector* posterior) const;
  // The second derivatives of the unit's ln L, from those of each class's.
  void AddUnitHessian(const Vector& log_priors, const Vector& posterior, const Matrix& scores,
                      const std::vector<SymmetricMatrix>& class_hessians, size_t first_row,
                      SymmetricMatrix& hessian) const;

  std::shared_ptr<const UnitModel> model_;
  size_t classes_ = 0;
  size_t block_ = 0;
  SeriesList class_variables_;
};

}  // namespace rorode
