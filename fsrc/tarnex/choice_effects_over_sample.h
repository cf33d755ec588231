// The effects of ;Effects in each situation, by central differences of the probabilities that the
// model predicts with the attribute moved up and down, and their summary over the sample.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "likelihoods/situations/choice_situations.h"
#include "likelihoods/situations/situation_model.h"
#include "numerics/matrix.h"
#include "tarnex/choice_changed_data.h"
#include "tarnex/choice_effects_items.h"
#include "tarnex/choice_post_estimation.h"
#include "tarnex/choice_tree.h"

namespace rorode {

// Of each alternative, the branch, limb and trunk of the tree that hold it, numbered over the
// whole tree.
struct NodesOfAlternatives {
  explicit NodesOfAlternatives(const ChoiceTree& tree, size_t alternatives);

  std::vector<size_t> branch, limb, trunk;
  size_t branches = 0, limbs = 0, trunks = 0;
};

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

  // The effect on each row split into the parts that pass through the trunk, the limb, the branch
  // and the choice within the branch of `nodes`: the effects on the logarithms of P(trunk),
  // P(limb | trunk), P(branch | limb) and P(row | branch), each, for a partial effect, times the
  // row's probability, so that they add up to the effect.
  std::array<Vector, 4> PartsAt(VectorView b, const NodesOfAlternatives& nodes) const;

 private:
  // The probabilities of the rows with the attribute moved up and down.
  std::pair<Vector, Vector> UpAndDown(VectorView b) const;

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

// The mean over the situations of a value of each row, of each alternative; 0 where it is absent,
// as the effects at the means take it.
Vector MeanOfEachAlternative(const ChoiceLayout& layout, const Vector& of_rows);

// The parts of the effect of an entry of one alternative through the levels of the tree, their
// means over the situations of each alternative (weighted by `weights` where given). At the means,
// as the effect of a covariate of the scales is there: the means of the partial effects, and of
// an elasticity those times the mean of the covariate over the mean probability.
std::array<Vector, 4> PartsOfEntry(const PredictedChoiceModel& fitted,
                                   const ChangeableData& changeable, const EffectItem& entry,
                                   const NodesOfAlternatives& nodes, bool at_means,
                                   const Vector* weights);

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
