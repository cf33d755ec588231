// The effects of ;Effects in each situation, by central differences of the probabilities that the
// model predicts with the attribute moved up and down, and their summary over the sample.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "likelihoods/situations/choice_situations.h"
#include "likelihoods/situations/situation_model.h"
#include "numerics/matrix.h"
#include "tarnex/choice_changed_data.h"
#include "tarnex/choice_effects_items.h"
#include "tarnex/choice_post_estimation.h"

namespace rorode {

// The effect of the item on the probability of each row, in each situation.
class EffectOfItem {
 public:
  EffectOfItem(const PredictedChoiceModel& fitted, const ChangeableData& changeable,
               const EffectItem& item);

  bool computable() const { return (up_data_ && down_data_) || (up_model_ && down_model_); }
  bool changes(size_t alternative) const {
    return std::ranges::find(item_.alternatives, alternative) != item_.alternatives.end();
  }

  // The effect on each row at the parameters b.
  Vector At(VectorView b) const;

 private:
  // The covariate of the scales moved in each situation, as an attribute is, in the models of the
  // situations up and down.
  void MoveCovariate();

  const PredictedChoiceModel& fitted_;
  const EffectItem& item_;
  std::vector<Vector> up_;
  std::vector<Vector> down_;
  std::vector<double> steps_;
  std::optional<ChoiceData> up_data_;
  std::optional<ChoiceData> down_data_;
  std::shared_ptr<const ChoicePredictor> up_model_;
  std::shared_ptr<const ChoicePredictor> down_model_;
};

// The value of the covariate of the scales of an item in each situation: of a tree, that of the
// first branch that holds one of the item's alternatives.
Vector CovariateOfSituations(const PredictedChoiceModel& fitted, const EffectItem& item);

// The mean of the effect on each alternative over the situations, its standard deviation and its
// extremes; with ;Pwt each situation weighted by the alternative's probability.
struct EffectSummary {
  Vector means;
  Vector deviations;
  Vector smallest;
  Vector largest;
};

EffectSummary Summarize(const ChoiceLayout& layout, const Vector& effects,
                        const Vector* probabilities);

}  // namespace rorode
