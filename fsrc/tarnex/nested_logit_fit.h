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
#include "tarnex/full_model_fit.h"
#include "tarnex/tree_parameters.h"

namespace rorode {

class Engine;
struct ModelOptions;

class NestedLogitFit : public FullModelFit {
 public:
  // `logit` holds the estimates of the multinomial logit, fitted from `start`, whose fixed values
  // and equal labels the coefficients keep.
  NestedLogitFit(Engine& engine, const ModelOptions& options, const ChoiceTree& tree,
                 const UtilitySpecification& utilities, const ChoiceSample& sample,
                 const RestrictedStart& start, const Vector& logit, Units units);
  NestedLogitFit(const NestedLogitFit&) = delete;
  NestedLogitFit& operator=(const NestedLogitFit&) = delete;

  const SituationLikelihood& likelihood() const override { return likelihood_; }
  const RestrictedStart& start() const override { return start_; }
  std::string title() const override;
  std::string short_name() const override;
  // The attributes of each level, then the inclusive value parameters.
  std::vector<ParameterBlock> Blocks() const override;
  // RU3 is fitted as RU2 and shows the reciprocals of the branch parameters.
  void ShowInItsForm(Fit& fit) const override;
  std::optional<BranchValuesOfRows> BranchValues(VectorView b) const override;

 private:
  const ChoiceData& data_;
  TreeParameters parameters_;
  NestedLogitSituations model_;
  SituationLikelihood likelihood_;
  RestrictedStart start_;
  size_t betas_ = 0;
  int normalization_ = 0;
};

}  // namespace rorode
