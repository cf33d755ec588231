// The nested logit as a choice model: its tree's parameters after the coefficients of the
// alternatives, its likelihood over the situations and its start at the multinomial logit.
#pragma once

#include <vector>

#include "criteria/fit.h"
#include "criteria/parameter_layout.h"
#include "estimation/restricted_start.h"
#include "likelihoods/situations/nested_logit.h"
#include "likelihoods/situations/situation_model.h"
#include "tarnex/choice_sample.h"
#include "tarnex/tree_parameters.h"

namespace rorode {

class Engine;
struct ModelOptions;

class NestedLogitFit {
 public:
  // `logit` holds the estimates of the multinomial logit, fitted from `start`, whose fixed values
  // and equal labels the coefficients keep.
  NestedLogitFit(Engine& engine, const ModelOptions& options, const ChoiceTree& tree,
                 const UtilitySpecification& utilities, const ChoiceSample& sample,
                 const RestrictedStart& start, const Vector& logit, Units units);
  NestedLogitFit(const NestedLogitFit&) = delete;
  NestedLogitFit& operator=(const NestedLogitFit&) = delete;

  // The blocks after the coefficients of the alternatives: the attributes of each level, then
  // the inclusive value parameters.
  std::vector<ParameterBlock> Blocks() const;
  // RU3 is fitted as RU2 and shows the reciprocals of the branch parameters.
  void ShowInItsForm(Fit& fit) const;

  TreeParameters parameters;
  NestedLogitSituations model;
  SituationLikelihood likelihood;
  RestrictedStart start;

 private:
  size_t betas_ = 0;
  int normalization_ = 0;
};

}  // namespace rorode
