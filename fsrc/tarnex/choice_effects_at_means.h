// ;Means: the effects of ;Effects at the means over the situations, by the formulas of the logit
// and the nested logit, and of the other models by the mean of the derivatives that they give.
#pragma once

#include <algorithm>
#include <vector>

#include "likelihoods/situations/nested_logit.h"
#include "numerics/matrix.h"
#include "tarnex/choice_changed_data.h"
#include "tarnex/choice_effects_items.h"
#include "tarnex/choice_effects_over_sample.h"
#include "tarnex/choice_post_estimation.h"

namespace rorode {

class Engine;

// ;Means of the logit and of the nested logit: the formulas of the effects at the means over the
// situations of the attribute of each alternative and of the probabilities of the tree. Of a change
// of x in the alternative J, ln P(i) moves by delta(J) F(i, J), delta(J) being the coefficient of x
// in the utility of J, and, along the path of J from its leaf up through its branch B, limb L and
// trunk R,
//
//   F = (b=B)[(i=J) - P(J|B)] t + (l=L)[(b=B) - P(B|L)] P(J|B) t s
//     + (r=R)[(l=L) - P(L|R)] P(B|L) P(J|B) t s + [(r=R) - P(R)] P(L|R) P(B|L) P(J|B) t s f,
//
// where (n=N) is 1 when the node of i at that level is that of J, and the products t, s, f are the
// slopes of the utility of each node of the path in the utility of J: of the default and RU1 forms
// 1, tau(B), tau(B) sigma(L) and tau(B) sigma(L) phi(R); in RU2, whose utilities are multiplied
// by their branch's tau, tau(B), sigma(L), 1 and phi(R). Of the logit, a tree of one branch,
// F = (i=J) - P(J). The effect sums over the alternatives J of the item: times x(J) for an
// elasticity, times P(i) for a partial effect.
class EffectAtMeans {
 public:
  EffectAtMeans(Engine& engine, const PredictedChoiceModel& fitted,
                const ChangeableData& changeable, const EffectItem& item,
                const NestedLogitData* tree);

  // The effect on the probability of each alternative at the parameters b.
  Vector At(VectorView b) const;

 private:
  const PredictedChoiceModel& fitted_;
  const EffectItem& item_;
  const NestedLogitData* tree_;
  Vector means_;
  std::vector<std::vector<ChangeableData::LinearEntry>> entries_;
};

// ;Means of the other models: the derivatives of the probabilities in the attribute of each
// alternative J of the item, as the model gives them, averaged over the situations; a partial
// effect sums them over J, an elasticity sums them times the mean of the attribute of J over the
// mean probability of i.
class DerivativesAtMeans {
 public:
  DerivativesAtMeans(const PredictedChoiceModel& fitted, const ChangeableData& changeable,
                     const EffectItem& item);

  bool computable() const {
    return std::ranges::all_of(slopes_, [](const auto& slope) { return slope.computable(); });
  }

  Vector At(VectorView b) const;

 private:
  const PredictedChoiceModel& fitted_;
  const EffectItem& item_;
  std::vector<double> changed_means_;       // of what each derivative moves
  std::vector<EffectItem> of_alternative_;  // each alternative's derivative; not to grow
  std::vector<EffectOfItem> slopes_;
};

// Of effects at the means: each is its mean, smallest and largest, with no spread.
EffectSummary SummaryAtMeans(const Vector& effects);

}  // namespace rorode
