// A finite mixture: every row of a unit follows the model with the parameters of one of J classes,
// and the class is a multinomial logit in variables that are constant within the unit:
//
//   L(i) = sum over j of pi(j | i) L(i | b(j)),   pi(j | i) = exp(theta(j)'z(i)) / sum
//   exp(theta'z(i)),
//
// in logarithms. The score of b(j) is P(j | i) times its score g(j) in class j, that of theta(j)
// is (P(j | i) - pi(j | i)) z(i), P(j | i) being the posterior probability of the class; a
// parameter that the classes share has the sum over the classes of P(j | i) g(j). Where the model
// has second derivatives H(j) in a class, so has the mixture: with G(j) the gradient of
// ln pi(j | i) L(i | b(j)) in all the parameters,
//
//   d2 ln L(i) = sum over j of P(j) (H(j) + G(j) G(j)') - G G' - (diag(pi) - pi pi') x z z',
//
// G being the score, the last term in the coefficients theta alone.
#pragma once

#include <concepts>
#include <memory>
#include <vector>

#include "criteria/mixed_likelihood.h"

namespace rorode {

// The terms of one unit in each class of a mixture, in the parameters of the class's own model.
struct ClassContributions {
  Vector joint;   // ln pi(j | i) + ln L(i | b(j)): after MixClasses, P(j | i)
  Matrix scores;  // d ln L(i | b(j)) / d b(j), a row for each class
  std::vector<SymmetricMatrix> hessians;  // its second derivatives, where the unit's are wanted
};

// Where the classes' parameters stand in the mixture's: parameter k of class j at
// parameters[j * (its count) + k], and the coefficient of class variable v in class j at
// first_theta + j * (the number of class variables) + v.
struct ClassPlaces {
  std::vector<size_t> parameters;
  size_t first_theta = 0;
};

// The unit's ln L of the mixture, from its class terms, its priors pi(j | i) and its class
// variables z(i); adds its score, and its Hessian where unit.hessian is wanted.
double MixClasses(ClassContributions& terms, VectorView priors, VectorView z,
                  const ClassPlaces& places, Unit& unit);

// Where the parameters of the classes stand. The model's first `leading` and last `trailing`
// parameters are common to the classes: the leading ones come first of all and the trailing ones
// last, after the coefficients of the class variables. The model's other parameters form a block
// for each class, class 1 first.
struct ClassLayout {
  size_t leading = 0;
  size_t trailing = 0;
};

// The parameters are the leading shared ones, J blocks of the model's own, then J blocks of theta,
// one coefficient for each class variable (ONE among them), and the trailing shared ones. One
// class's theta is held at zero by the restrictions of the fit.
class LatentClassLikelihood : public Likelihood {
 public:
  template <std::derived_from<Density> SomeDensity>
  LatentClassLikelihood(const EstimationSample& sample, SomeDensity density, size_t classes,
                        SeriesList class_variables, ClassLayout layout = {})
      : LatentClassLikelihood(sample, SumOverRows(std::make_shared<const SomeDensity>(density)),
                              classes, std::move(class_variables), layout) {}
  LatentClassLikelihood(const EstimationSample& sample, std::shared_ptr<const UnitModel> model,
                        size_t classes, SeriesList class_variables, ClassLayout layout = {});
  // Each class with a model of its own, of the same indexes: one for each class.
  LatentClassLikelihood(const EstimationSample& sample,
                        std::vector<std::shared_ptr<const UnitModel>> class_models,
                        SeriesList class_variables, ClassLayout layout = {});

  bool has_hessian() const override;
  TileFunction At(VectorView b) const override;

  size_t classes() const { return classes_; }
  // The parameters of each class's own block, and where the block of class j starts.
  size_t class_parameter_count() const { return block_; }
  size_t first_of_class(size_t j) const { return layout_.leading + j * block_; }
  size_t class_variable_count() const { return class_variables_.size(); }
  // Where the coefficients of the class variables start, those of class 1 first.
  size_t first_class_coefficient() const { return first_of_class(classes_); }
  // The parameters of the model in class j.
  Vector ClassParameters(VectorView b, size_t j) const;
  // The prior and the posterior class probabilities of a unit at b.
  Vector Priors(VectorView b, size_t unit) const;
  Vector Posterior(VectorView b, size_t unit) const;

 private:
  // The prior probabilities of the unit whose first row this is, and their logarithms, from the
  // indexes theta(j)'z(i) held to +-30: a class whose index is held has no derivatives in its
  // theta.
  struct UnitPriors {
    Vector shares;
    Vector logs;
    std::vector<bool> held;
  };
  UnitPriors PriorsAt(VectorView b, size_t first_row) const;
  // Where parameter k of the model stands in class j.
  size_t Place(size_t j, size_t k) const;
  using Workspaces = std::vector<std::unique_ptr<UnitModel::Workspace>>;
  Workspaces MakeWorkspaces() const;
  double UnitLogLikelihood(VectorView b, const std::vector<Vector>& class_parameters, Unit& unit,
                           const Workspaces& workspaces, Vector* posterior) const;

  std::vector<std::shared_ptr<const UnitModel>> models_;  // of each class
  size_t classes_ = 0;
  ClassLayout layout_;
  size_t model_parameters_ = 0;
  size_t block_ = 0;
  SeriesList class_variables_;
  ClassPlaces places_;
};

}  // namespace rorode
