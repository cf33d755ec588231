// The latent class model with random parameters within the classes (LCRPLOGIT, ;LCR): each
// individual's choices follow the mixed logit of one of C classes, the random parameters of
// every class being the same coefficients with a mean, shifts of the mean, spreads and
// correlations of the class's own, and the class is a multinomial logit in characteristics of the
// individual:
//
//   L(i) = sum over c of pi(c | i) L(i | class c),   L(i | class c) = mean over the draws r of
//          the product of the logit probabilities of the individual's choices at b(c, r),
//
// the same draws in every class. The score of class c's parameters is the posterior probability of
// the class times the class's score, which is the posterior mean over the draws of the score at a
// draw. The last classes may minimise random regret where the others maximise utility: theirs is
// the mixed logit of the regret form, at the same draws.
#pragma once

#include <memory>
#include <optional>

#include "criteria/latent_class_likelihood.h"
#include "criteria/likelihood.h"
#include "numerics/matrix.h"
#include "tarnex/choice_fit.h"
#include "tarnex/choice_model.h"
#include "tarnex/choice_sample.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The parameters are C blocks of the parameters of one class's mixed logit, class 1 first, then
// the coefficients of the Z characteristics (ONE first) in the class probabilities of each class,
// the last class's held at 0 by the fit.
class LatentClassMixedLogitLikelihood : public Likelihood {
 public:
  // `within` is the mixed logit of a class over the individuals; `membership` holds a row of the
  // characteristics of each. The last `regret_classes` classes take `regret`, the mixed logit of
  // the regret form, with the parameters of `within` in the same order.
  LatentClassMixedLogitLikelihood(std::shared_ptr<const Likelihood> within, Matrix membership,
                                  size_t classes,
                                  std::shared_ptr<const Likelihood> regret = nullptr,
                                  size_t regret_classes = 0);

  TileFunction At(VectorView b) const override;

  size_t classes() const { return classes_; }
  size_t block() const { return within_->parameter_count(); }
  size_t characteristic_count() const { return membership_.columns(); }
  size_t first_membership() const { return classes_ * block(); }
  bool is_regret_class(size_t c) const { return regret_ && c + regret_classes_ >= classes_; }
  const Likelihood& of_class(size_t c) const { return is_regret_class(c) ? *regret_ : *within_; }

  // The prior class probabilities of an individual at b, and the posterior ones of every
  // individual, a row each.
  Vector Priors(VectorView b, size_t individual) const;
  Matrix Posteriors(VectorView b) const;

 private:
  std::shared_ptr<const Likelihood> within_;
  Matrix membership_;
  size_t classes_ = 0;
  std::shared_ptr<const Likelihood> regret_;
  size_t regret_classes_ = 0;
  ClassPlaces places_;
};

// Whether the command is the latent class model with random parameters within the classes.
bool IsLatentClassMixedLogit(const ModelOptions& options);

// Fits, reports and keeps the model: the multinomial logit first, quietly, whose estimates start
// the means of the classes.
void FitLatentClassMixedLogit(Engine& engine, const ModelOptions& options, const ChoiceModel& model,
                              const ChoiceSample& sample, const ChoiceBaseline& baseline,
                              std::optional<double> kept_constants);

}  // namespace rorode
