// The latent class logit of the family (LCLOGIT, ;LCM, ;DCEVM): each individual's choices follow
// a multinomial logit with the coefficients of one of C classes, and the class is a multinomial
// logit in characteristics of the individual. Its forms: classes whose choices minimise random
// regret (LCRRLOGIT), a scale of the coefficients in each class (SLCLOGIT), and classes of the
// attributes that the individuals attend to (;Pts=102 to 104).
#pragma once

#include <optional>
#include <vector>

#include "criteria/latent_class_likelihood.h"
#include "criteria/likelihood.h"
#include "likelihoods/situations/situation_model.h"
#include "numerics/matrix.h"
#include "tarnex/choice_fit.h"
#include "tarnex/choice_model.h"
#include "tarnex/choice_sample.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The number of classes, how many of them (the last) minimise regret, and whether each class
// scales its coefficients.
struct ClassStructure {
  size_t classes = 2;
  size_t regret_classes = 0;
  bool scaled = false;
  // With classes of attendance: the number of attributes whose attendance the classes tell, 0 if
  // the classes are not of attendance.
  size_t attended = 0;
};

// The parameters are the K coefficients of class 1, of class 2, ..., of class C; then the
// coefficients of the Z characteristics of the individual (ONE first) in the class probabilities of
// each class, the last class's held at 0 by the fit; and, for scaled classes, the logarithm of each
// class's scale, the last one's held at 0. The scale multiplies the class's taste parameters, the
// coefficients of the attributes of the alternatives and of a tree's nests, and not the inclusive
// value parameters of the tree. The units are the individuals of the situations'
// likelihoods; `membership` holds a row of the characteristics of each.
class LatentClassChoiceLikelihood : public Likelihood {
 public:
  // `regret` is the likelihood of the regret classes, the same situations in the regret form.
  // `held` are the values of the parameters of the classes' model from `held_at` on, which are not
  // the classes' own (the inclusive value parameters of a tree's single limb and trunk); the
  // classes' own are those before and after them. Without `held_at` they are the last.
  LatentClassChoiceLikelihood(const SituationLikelihood& utility, const SituationLikelihood* regret,
                              Matrix membership, ClassStructure structure, Vector held = {},
                              std::optional<size_t> held_at = std::nullopt);

  bool has_hessian() const override { return true; }
  TileFunction At(VectorView b) const override;

  size_t classes() const { return structure_.classes; }
  size_t coefficient_count() const { return coefficients_; }
  size_t characteristic_count() const { return membership_.columns(); }
  size_t first_membership() const { return classes() * coefficients_; }
  size_t first_scale() const { return first_membership() + classes() * characteristic_count(); }
  bool is_regret_class(size_t c) const {
    return c + structure_.regret_classes >= structure_.classes;
  }
  const SituationLikelihood& of_class(size_t c) const {
    return is_regret_class(c) ? *regret_ : utility_;
  }

  // The coefficients of class c at b, scaled; and the parameters of its model, those followed by
  // the held values.
  Vector ClassCoefficients(VectorView b, size_t c) const;
  Vector ModelParametersOf(VectorView b, size_t c) const {
    return WithHeld(ClassCoefficients(b, c));
  }
  Vector WithHeld(VectorView own) const;
  // The prior and the posterior class probabilities of an individual at b; the priors of one of
  // characteristics z (ONE first).
  Vector Priors(VectorView b, size_t individual) const;
  Vector PriorsAt(VectorView b, VectorView z) const;
  Vector Posterior(VectorView b, size_t individual) const;

 private:
  double UnitLogLikelihood(VectorView b, Unit& unit, SituationLikelihood::Work& work,
                           Vector* posterior) const;
  // The place among the parameters of the model of the class's own parameter a.
  size_t OfModel(size_t a) const { return a < held_at_ ? a : a + held_.size(); }

  const SituationLikelihood& utility_;
  const SituationLikelihood* regret_;
  Matrix membership_;
  ClassStructure structure_;
  Vector held_;
  size_t coefficients_ = 0;
  size_t held_at_ = 0;        // the place of the held values among the parameters of the model
  size_t own_ = 0;            // the parameters of one class: its coefficients, and its scale
  std::vector<bool> scaled_;  // of each coefficient, whether the class's scale multiplies it
  ClassPlaces places_;
};

// The notes of the results box: the classes, their average prior probabilities, the panel.
std::vector<std::string> LatentClassNotes(Engine& engine, const ModelOptions& options,
                                          const ChoiceSample& sample,
                                          const ClassStructure& structure,
                                          const Vector& average_priors, const Fit& fit);

// Whether the command is the latent class logit or one of its forms.
bool IsLatentClassChoiceModel(const ModelOptions& options);

// Fits, reports and keeps the model: the multinomial logit first, quietly, whose estimates start
// the classes.
void FitLatentClassChoiceModel(Engine& engine, const ModelOptions& options,
                               const ChoiceModel& model, const ChoiceSample& sample,
                               const ChoiceBaseline& baseline,
                               std::optional<double> kept_constants);

}  // namespace rorode
